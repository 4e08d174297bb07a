// Binary adaptive arithmetic encoder (the MQ coder) with its 47-state
// probability table. Contexts are kept by the caller in a MqContexts table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One adaptive context per entry: low 7 bits hold the state index, bit 7 the
// more probable symbol.
struct MqContexts {
    std::vector<uint8_t> state;
    explicit MqContexts(std::size_t count) : state(count, 0) {}
};

class MqEncoder {
public:
    MqEncoder();
    // Codes one decision d (0 or 1) in context cx of the table.
    void encode(MqContexts& contexts, uint32_t cx, int d);
    // Terminates the code and appends the end marker; returns the coded bytes.
    std::vector<uint8_t> finish();

private:
    void renormalize();
    void byte_out();

    uint32_t a_;                 // interval size
    uint32_t c_;                 // code register
    int ct_;                     // bits left before the next byte goes out
    std::vector<uint8_t> out_;   // out_[0] is a placeholder before the first byte
};

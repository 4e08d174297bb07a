// Binary adaptive arithmetic encoder (the MQ coder) with its 47-state
// probability table. Contexts are kept by the caller in a MqContexts table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mq_detail {

struct QeEntry {
    uint16_t qe;
    uint8_t nmps;
    uint8_t nlps;
    uint8_t switch_mps;
};

// Probability estimates and state transitions of the MQ coder.
inline constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

}  // namespace mq_detail

// One adaptive context: low 7 bits hold the state index, bit 7 the more
// probable symbol. A type of its own, not a plain byte, so that storing one
// does not oblige the compiler to reload the coder's registers from memory.
enum class MqState : uint8_t {};

struct MqContexts {
    std::vector<MqState> state;
    explicit MqContexts(std::size_t count) : state(count, MqState{}) {}
};

class MqEncoder {
 public:
    MqEncoder();
    // Codes one decision d (0 or 1) in context cx of the table.
    void encode(MqContexts& contexts, uint32_t cx, int d);
    // Codes count decisions d in context cx, giving exactly the bytes of
    // count calls of encode.
    void encode_run(MqContexts& contexts, uint32_t cx, int d, uint32_t count);
    // Terminates the code and appends the end marker; returns the coded bytes.
    std::vector<uint8_t> finish();

 private:
    void renormalize();
    void byte_out();

    uint32_t a_;                // interval size
    uint32_t c_;                // code register
    int ct_;                    // bits left before the next byte goes out
    std::vector<uint8_t> out_;  // out_[0] is a placeholder before the first byte
};

// Coding a decision is inline: it runs once per pixel.
inline void MqEncoder::encode(MqContexts& contexts, uint32_t cx, int d) {
    MqState& state = contexts.state[cx];
    const uint32_t s = uint32_t(state);
    const mq_detail::QeEntry& e = mq_detail::kQe[s & 0x7F];
    const int mps = s >> 7;
    const uint32_t qe = e.qe;
    a_ -= qe;
    if (d == mps) {
        if (a_ & 0x8000) {
            c_ += qe;
            return;
        }
        if (a_ < qe)
            a_ = qe;
        else
            c_ += qe;
        state = MqState((s & 0x80) | e.nmps);
    } else {
        if (a_ < qe)
            c_ += qe;
        else
            a_ = qe;
        const int new_mps = e.switch_mps ? 1 - mps : mps;
        state = MqState((new_mps << 7) | e.nlps);
    }
    renormalize();
}

// While d is the more probable symbol and the interval stays at or above
// 0x8000, each decision only moves Qe from A to C; those steps are taken
// together, and the decision that renormalizes is coded on its own.
inline void MqEncoder::encode_run(MqContexts& contexts, uint32_t cx, int d, uint32_t count) {
    const MqState& state = contexts.state[cx];
    while (count > 0) {
        const uint32_t s = uint32_t(state);
        if (d == int(s >> 7)) {
            const uint32_t qe = mq_detail::kQe[s & 0x7F].qe;
            const uint32_t steps = (a_ - 0x8000) / qe;  // a_ >= 0x8000 between decisions
            if (count <= steps) {
                a_ -= count * qe;
                c_ += count * qe;
                return;
            }
            a_ -= steps * qe;
            c_ += steps * qe;
            count -= steps;
        }
        encode(contexts, cx, d);
        --count;
    }
}

inline void MqEncoder::renormalize() {
    do {
        a_ <<= 1;
        c_ <<= 1;
        if (--ct_ == 0) byte_out();
    } while ((a_ & 0x8000) == 0);
}

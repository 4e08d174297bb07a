// A bilevel page: its size and resolution, and in memory as rows of packed
// bits, most significant bit first, 1 = black. Bits past the width in each
// row's last byte are always 0, which the coder relies on (pixels outside the
// page read as white).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PageSize {
    uint32_t width = 0;
    uint32_t height = 0;
    double xres = 0, yres = 0;  // dots per inch, 0 when unknown
};

// Bytes of one packed row.
inline size_t row_bytes(uint32_t width) { return (size_t(width) + 7) / 8; }

struct Bitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t stride = 0;          // bytes per row
    double xres = 0, yres = 0;  // dots per inch, 0 when unknown
    std::vector<uint8_t> bits;  // height * stride bytes

    const uint8_t* row(uint32_t y) const { return bits.data() + size_t(y) * stride; }
    uint8_t* row(uint32_t y) { return bits.data() + size_t(y) * stride; }
};

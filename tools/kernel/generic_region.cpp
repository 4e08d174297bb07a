#include "tools/kernel/generic_region.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Context that codes the "row equals the row above" flag of typical prediction.
constexpr uint32_t kTypicalContext = 0x9B25;

// Shortest stretch of one unchanging context coded as a run; shorter ones are
// cheaper pixel by pixel than the scans that find them.
constexpr uint32_t kMinRun = 16;

// Row i (counted from the first row coded) in the coder's ring of three.
uint8_t* ring_row(GenericRegionCoder& region, uint32_t i) {
    return region.rows.data() + (i % 3) * (region.stride + 2 * kGenericRowPad) + kGenericRowPad;
}

// Index of the first byte of row[from, to) that is not fill; to when none is.
size_t first_other(const uint8_t* row, size_t from, size_t to, uint8_t fill) {
    const uint64_t pattern = fill ? ~uint64_t(0) : 0;
    size_t i = from;
    for (; i + 8 <= to; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, 8);
        if (word != pattern) break;
    }
    for (; i < to; ++i)
        if (row[i] != fill) return i;
    return to;
}

// The pixel up to which (not including it) a row holds fill, scanning from
// byte b a byte at a time: white rows go on into the zeros past their end.
int64_t uniform_until(const uint8_t* row, size_t b, size_t stride, uint8_t fill) {
    const size_t q = first_other(row, b, stride, fill);
    if (q == stride && fill == 0) return INT64_MAX / 2;
    return int64_t(q) * 8;
}

// Whether every field of a context (row y-2, row y-1, row y) is all zeros or
// all ones; only such a context can stay the same from one pixel to the next.
bool context_uniform(uint32_t cx) {
    const uint32_t f0 = cx & 0xF, f1 = (cx >> 4) & 0x7F, f2 = cx >> 11;
    return (f0 == 0 || f0 == 0xF) && (f1 == 0 || f1 == 0x7F) && (f2 == 0 || f2 == 0x1F);
}

}  // namespace

void generic_region_begin(GenericRegionCoder& region, uint32_t width) {
    region.width = width;
    region.stride = row_bytes(width);
    region.rows_done = 0;
    region.typical = false;
    region.rows.assign(3 * (region.stride + 2 * kGenericRowPad), 0);
}

// The 16-bit context of pixel x is, from bit 15 down: row y-2 pixels x-2..x+2,
// row y-1 pixels x-3..x+3, row y pixels x-4..x-1. With the standard adaptive
// pixels (3,-1), (-3,-1), (2,-2), (-2,-2) the bits line up as contiguous
// windows of the three rows, so each row is read a byte at a time into a
// 24-bit window (previous, current, next byte) and the context is cut out of
// it with shifts.
//
// Where the three rows are uniform around a pixel (white paper, solid black)
// the context and the pixel stay the same for a stretch; such a stretch is
// found with word-wide scans and coded in one step by the coder's run coding,
// which gives exactly the bytes of coding it pixel by pixel.
void generic_region_add_row(GenericRegionCoder& region, const uint8_t* row) {
    const size_t stride = region.stride;
    const uint32_t y = region.rows_done++;
    uint8_t* cur = ring_row(region, y);
    std::memcpy(cur, row, stride);
    // Rows above the page are white: the ring starts out zero, and rows
    // y-1 and y-2 of the first rows are still those zeros.
    const uint8_t* up1 = ring_row(region, y + 2);
    const uint8_t* up2 = ring_row(region, y + 1);

    // A row equal to the one above (a white row at the top) is not coded.
    const bool same = std::memcmp(cur, up1, stride) == 0;
    MqEncoder& coder = region.coder;
    MqContexts& contexts = region.contexts;
    coder.encode(contexts, kTypicalContext, same != region.typical ? 1 : 0);
    region.typical = same;
    if (same) return;

    const uint32_t width = region.width;
    uint32_t w0 = 0;  // pixels x-1, x-2, ... of this row, x-1 in bit 0
    uint32_t x = 0;
    while (x < width) {
        const size_t b = x / 8;
        // Windows: byte b-1 in bits 16..23, b in 8..15, b+1 in 0..7.
        const uint32_t line1 = (uint32_t(up1[b - 1]) << 16) | (uint32_t(up1[b]) << 8) | up1[b + 1];
        const uint32_t line2 = (uint32_t(up2[b - 1]) << 16) | (uint32_t(up2[b]) << 8) | up2[b + 1];
        const uint32_t bits = cur[b];
        int j = int(x % 8);

        if (j == 0) {
            const uint32_t cx = (w0 & 0xF) | (((line1 >> 12) & 0x7F) << 4) | (((line2 >> 13) & 0x1F) << 11);
            const uint8_t fill0 = (w0 & 1) ? 0xFF : 0;
            if (bits == fill0 && context_uniform(cx)) {
                // Pixel x' keeps this context while row y holds fill0 up to
                // x', row y-1 its fill up to x'+3 and row y-2 up to x'+2.
                const uint8_t fill1 = (cx & 0x10) ? 0xFF : 0;
                const uint8_t fill2 = (cx & 0x800) ? 0xFF : 0;
                const int64_t end = std::min({int64_t(width), uniform_until(cur, b, stride, fill0),
                                              uniform_until(up1, b, stride, fill1) - 3,
                                              uniform_until(up2, b, stride, fill2) - 2});
                if (end >= int64_t(x) + kMinRun) {
                    coder.encode_run(contexts, cx, fill0 & 1, uint32_t(end - x));
                    x = uint32_t(end);
                    continue;
                }
            }
        }

        const int count = int(std::min<uint32_t>(8, width - 8 * uint32_t(b)));
        for (; j < count; ++j) {
            const uint32_t cx =
                (w0 & 0xF) | (((line1 >> (12 - j)) & 0x7F) << 4) | (((line2 >> (13 - j)) & 0x1F) << 11);
            const int d = (bits >> (7 - j)) & 1;
            coder.encode(contexts, cx, d);
            w0 = (w0 << 1) | uint32_t(d);
        }
        x = 8 * uint32_t(b) + uint32_t(count);
    }
}

std::vector<uint8_t> generic_region_finish(GenericRegionCoder& region) { return region.coder.finish(); }

std::vector<uint8_t> generic_region_encode(const Bitmap& page) {
    GenericRegionCoder region;
    generic_region_begin(region, page.width);
    for (uint32_t y = 0; y < page.height; ++y) generic_region_add_row(region, page.row(y));
    return generic_region_finish(region);
}

#include "tools/kernel/generic_region.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Context that codes the "row equals the row above" flag of typical prediction.
constexpr uint32_t kTypicalContext = 0x9B25;

// Shortest stretch of one unchanging context coded as a run; shorter ones are
// coded pixel by pixel.
constexpr uint32_t kMinRun = 8;

// Row i (counted from the first row coded) in the coder's ring of three.
uint8_t* ring_row(GenericRegionCoder& region, uint32_t i) {
    return region.rows.data() + (i % 3) * (region.stride + 2 * kGenericRowPad) + kGenericRowPad;
}

// Big-endian 64-bit load, so that pixels keep their order from the top bit.
inline uint64_t load_be64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The first pixel in [p, p + 8) where a row does not hold fill (0 or 1 in
// every bit of fill_bits); p + 8 when it holds it throughout. Reads the
// bytes of pixels p to p + 15, which the row's padding keeps inside it.
int64_t row_other_near(const uint8_t* row, uint64_t p, uint32_t fill_bits) {
    const size_t b = size_t(p / 8);
    const uint32_t pair = ((uint32_t(row[b]) << 8) | row[b + 1]) ^ fill_bits;
    const uint32_t window = (pair << (p % 8)) & 0xFF00;
    return window ? int64_t(p) + std::countl_zero(uint16_t(window)) : int64_t(p) + 8;
}

// Where a stretch of one uniform context that starts at pixel x ends: pixel
// x' keeps the context while row y (cur) holds its fill up to x', row y-1 up
// to x'+3 and row y-2 up to x'+2. The three rows are scanned together a
// word at a time to the first pixel p where any of them leaves its fill;
// the end lies within three pixels before p and is found there exactly.
int64_t uniform_end(const uint8_t* cur, const uint8_t* up1, const uint8_t* up2, size_t stride, uint32_t x,
                    const uint8_t fill[3]) {
    const uint64_t f0 = fill[0] ? ~uint64_t(0) : 0, f1 = fill[1] ? ~uint64_t(0) : 0, f2 = fill[2] ? ~uint64_t(0) : 0;
    auto other_at = [&](size_t i) {  // bits of byte i that leave their fill in some row
        return unsigned((cur[i] ^ f0) | (up1[i] ^ f1) | (up2[i] ^ f2)) & 0xFF;
    };
    size_t i = x / 8;
    unsigned diff = other_at(i) & (0xFFu >> (x % 8));
    uint64_t p;
    if (diff) {
        p = uint64_t(i) * 8 + unsigned(std::countl_zero(uint8_t(diff)));
    } else {
        ++i;
        for (; i + 8 <= stride; i += 8) {
            const uint64_t word = (load_be64(cur + i) ^ f0) | (load_be64(up1 + i) ^ f1) | (load_be64(up2 + i) ^ f2);
            if (word) break;
        }
        for (; i < stride && !other_at(i); ++i) {
        }
        if (i < stride) {
            p = uint64_t(i) * 8 + unsigned(std::countl_zero(uint8_t(other_at(i))));
        } else {
            p = uint64_t(stride) * 8;  // past the row: only rows of ones end here
        }
    }
    return std::min({row_other_near(cur, p, uint32_t(f0 & 0xFFFF)), row_other_near(up1, p, uint32_t(f1 & 0xFFFF)) - 3,
                     row_other_near(up2, p, uint32_t(f2 & 0xFFFF)) - 2});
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
    uint32_t w0 = 0;              // pixels x-1, x-2, ... of this row, x-1 in bit 0
    uint32_t scan_from = 0;       // no run starts before this pixel (the last scan ended there)
    uint32_t x = 0;
    while (x < width) {
        const size_t b = x / 8;
        // Windows: byte b-1 in bits 16..23, b in 8..15, b+1 in 0..7.
        const uint32_t line1 = (uint32_t(up1[b - 1]) << 16) | (uint32_t(up1[b]) << 8) | up1[b + 1];
        const uint32_t line2 = (uint32_t(up2[b - 1]) << 16) | (uint32_t(up2[b]) << 8) | up2[b + 1];
        const uint32_t bits = cur[b];
        const uint32_t byte_end = std::min<uint32_t>(8 * uint32_t(b) + 8, width);
        for (; x < byte_end; ++x) {
            const int j = int(x % 8);
            const uint32_t cx =
                (w0 & 0xF) | (((line1 >> (12 - j)) & 0x7F) << 4) | (((line2 >> (13 - j)) & 0x1F) << 11);
            const int d = (bits >> (7 - j)) & 1;
            if (x >= scan_from && d == int(cx & 1) && context_uniform(cx)) {
                // Pixel x' keeps this context while row y holds the fill up
                // to x', row y-1 its fill up to x'+3 and row y-2 up to x'+2.
                const uint8_t fill[3] = {uint8_t(d ? 0xFF : 0), uint8_t((cx & 0x10) ? 0xFF : 0),
                                         uint8_t((cx & 0x800) ? 0xFF : 0)};
                const int64_t end = std::min(int64_t(width), uniform_end(cur, up1, up2, stride, x, fill));
                scan_from = uint32_t(end);
                if (end >= int64_t(x) + kMinRun) {
                    coder.encode_run(contexts, cx, d, uint32_t(end - x));
                    x = uint32_t(end);
                    break;
                }
            }
            coder.encode(contexts, cx, d);
            w0 = (w0 << 1) | uint32_t(d);
        }
    }
}

std::vector<uint8_t> generic_region_finish(GenericRegionCoder& region) { return region.coder.finish(); }

std::vector<uint8_t> generic_region_encode(const Bitmap& page) {
    GenericRegionCoder region;
    generic_region_begin(region, page.width);
    for (uint32_t y = 0; y < page.height; ++y) generic_region_add_row(region, page.row(y));
    return generic_region_finish(region);
}

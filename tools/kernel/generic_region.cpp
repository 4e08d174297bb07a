#include "tools/kernel/generic_region.h"

#include <algorithm>
#include <cstring>

#include "tools/kernel/mq_encoder.h"

namespace {

// Context that codes the "row equals the row above" flag of typical prediction.
constexpr uint32_t kTypicalContext = 0x9B25;

// Byte i of a row, 0 outside it (row may be null for rows above the page).
inline uint32_t byte_at(const uint8_t* row, size_t stride, size_t i) { return row && i < stride ? row[i] : 0; }

}  // namespace

// The 16-bit context of pixel x is, from bit 15 down: row y-2 pixels x-2..x+2,
// row y-1 pixels x-3..x+3, row y pixels x-4..x-1. With the standard adaptive
// pixels (3,-1), (-3,-1), (2,-2), (-2,-2) the bits line up as contiguous
// windows of the three rows, so each row is read a byte at a time into a
// 24-bit window (previous, current, next byte) and the context is cut out of
// it with shifts.
std::vector<uint8_t> generic_region_encode(const Bitmap& page) {
    MqEncoder coder;
    MqContexts contexts(1u << 16);
    const size_t stride = page.stride;
    bool typical = false;  // state of typical prediction before this row

    for (uint32_t y = 0; y < page.height; ++y) {
        const uint8_t* cur = page.row(y);
        const uint8_t* up1 = y >= 1 ? page.row(y - 1) : nullptr;
        const uint8_t* up2 = y >= 2 ? page.row(y - 2) : nullptr;

        // A row equal to the one above (a white row at the top) is not coded.
        const bool same =
            up1 ? std::memcmp(cur, up1, stride) == 0 : std::all_of(cur, cur + stride, [](uint8_t v) { return v == 0; });
        coder.encode(contexts, kTypicalContext, same != typical ? 1 : 0);
        typical = same;
        if (same) continue;

        uint32_t w0 = 0;  // pixels x-1, x-2, ... of this row, x-1 in bit 0
        uint32_t line1 = byte_at(up1, stride, 0);
        uint32_t line2 = byte_at(up2, stride, 0);
        for (size_t b = 0; b < stride; ++b) {
            // Windows: byte b-1 in bits 16..23, b in 8..15, b+1 in 0..7.
            line1 = ((line1 << 8) | byte_at(up1, stride, b + 1)) & 0xFFFFFF;
            line2 = ((line2 << 8) | byte_at(up2, stride, b + 1)) & 0xFFFFFF;
            const uint32_t bits = cur[b];
            const int count = b + 1 < stride ? 8 : int(page.width - 8 * b);
            for (int j = 0; j < count; ++j) {
                const uint32_t cx =
                    (w0 & 0xF) | (((line1 >> (12 - j)) & 0x7F) << 4) | (((line2 >> (13 - j)) & 0x1F) << 11);
                const int d = (bits >> (7 - j)) & 1;
                coder.encode(contexts, cx, d);
                w0 = (w0 << 1) | uint32_t(d);
            }
        }
    }
    return coder.finish();
}

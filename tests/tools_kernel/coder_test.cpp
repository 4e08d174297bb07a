// The run-coding generic region coder must give exactly the bytes of coding
// every pixel on its own. The reference here reads each context pixel by
// pixel and codes one decision at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tools/kernel/generic_region.h"
#include "tools/kernel/mq_encoder.h"

namespace {

// Pixels are packed most significant bit first, and each row is padded to row_bytes(w). The buffer
// is zeroed first, so only black pixels need setting.
Bitmap make_bitmap(uint32_t w, uint32_t h, const std::function<bool(uint32_t, uint32_t)>& is_black) {
    Bitmap b;
    b.width = w;
    b.height = h;
    b.stride = row_bytes(w);
    b.bits.assign(b.stride * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (is_black(x, y)) b.row(y)[x / 8] |= uint8_t(0x80 >> (x % 8));
    return b;
}

// Anything outside the bitmap reads as white (0). This gives the context templates their blank
// rows above the page and blank columns beside it without any special cases.
int pixel(const Bitmap& b, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= int64_t(b.width) || y >= int64_t(b.height)) return 0;
    return (b.row(uint32_t(y))[x / 8] >> (7 - x % 8)) & 1;
}

// Template 0 with adaptive pixels (3,-1), (-3,-1), (2,-2), (-2,-2), typical
// prediction on, one decision per call.
std::vector<uint8_t> reference_encode(const Bitmap& b) {
    MqEncoder coder;
    // One context per value of a 16-bit context word. The three loops below gather 5 + 7 + 4 = 16
    // pixels, so cx stays below 65536.
    MqContexts contexts(1u << 16);
    bool typical = false;
    for (uint32_t y = 0; y < b.height; ++y) {
        bool same = true;
        // A row is "same" when it equals the row above it. Row -1 reads as all white, so the first
        // row is same only if it is entirely white.
        for (uint32_t x = 0; x < b.width && same; ++x) same = pixel(b, x, y) == pixel(b, x, int64_t(y) - 1);
        // The typical-prediction bit is 1 only when a row's sameness differs from the previous
        // row's. It is always coded in the one fixed context 0x9B25. For example, two identical
        // rows after a differing one code 1 on the first of them and 0 on the second.
        coder.encode(contexts, 0x9B25, same != typical ? 1 : 0);
        typical = same;
        // Rows marked typical are not coded pixel by pixel; the decoder copies the row above
        // instead.
        if (same) continue;
        for (int64_t x = 0; x < b.width; ++x) {
            uint32_t cx = 0;
            // Two rows up, from x-2 to x+2, taken first so that they land in the highest bits of
            // cx. Then one row up from x-3 to x+3, and then the four pixels to the left on the
            // current row. On an all-white neighbourhood cx is 0.
            for (int dx = -2; dx <= 2; ++dx) cx = (cx << 1) | uint32_t(pixel(b, x + dx, int64_t(y) - 2));
            for (int dx = -3; dx <= 3; ++dx) cx = (cx << 1) | uint32_t(pixel(b, x + dx, int64_t(y) - 1));
            for (int dx = -4; dx <= -1; ++dx) cx = (cx << 1) | uint32_t(pixel(b, x + dx, y));
            coder.encode(contexts, cx, pixel(b, x, y));
        }
    }
    return coder.finish();
}

// Black rectangles on white, some of them with white holes: long uniform
// stretches in every combination of the three rows, and edges anywhere.
Bitmap blocky(uint32_t w, uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    Bitmap b = make_bitmap(w, h, [](uint32_t, uint32_t) { return false; });
    for (int i = 0; i < 40; ++i) {
        // The start lies inside the page. The width is at most w/2+1 and the height at most 20,
        // and both are clipped at the page edge by min.
        const uint32_t x0 = uint32_t(rng() % w), y0 = uint32_t(rng() % h);
        const uint32_t x1 = std::min(w, x0 + 1 + uint32_t(rng() % (w / 2 + 1)));
        const uint32_t y1 = std::min(h, y0 + 1 + uint32_t(rng() % 20));
        // Every third rectangle clears its bits rather than setting them, which punches white
        // holes into earlier black ones.
        const bool black = i % 3 != 2;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                uint8_t& byte = b.row(y)[x / 8];
                const uint8_t bit = uint8_t(0x80 >> (x % 8));
                byte = black ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
            }
    }
    return b;
}

// Each pixel is black with probability density. A fixed seed makes the bitmap the same on every
// run.
Bitmap noise(uint32_t w, uint32_t h, double density, unsigned seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution coin(density);
    return make_bitmap(w, h, [&](uint32_t, uint32_t) { return coin(rng); });
}

}  // namespace

TEST(GenericRegionCoder, GivesTheBytesOfPixelByPixelCoding) {
    const auto white = [](uint32_t, uint32_t) { return false; };
    const auto black = [](uint32_t, uint32_t) { return true; };
    const struct {
        std::string name;
        Bitmap page;
    } cases[] = {
        {"dense_noise", noise(517, 40, 0.5, 1)},
        {"sparse_noise", noise(2480, 60, 0.002, 2)},
        {"blocky", blocky(1000, 200, 3)},
        {"blocky_width_64", blocky(64, 120, 4)},
        {"blocky_odd_width", blocky(301, 150, 5)},
        {"all_white", make_bitmap(1001, 5, white)},
        {"all_black", make_bitmap(1003, 7, black)},
        {"all_black_width_256", make_bitmap(256, 4, black)},
        {"black_bands", make_bitmap(333, 60, [](uint32_t, uint32_t y) { return y / 3 % 2 == 1; })},
        {"black_right_edge", make_bitmap(200, 30, [](uint32_t x, uint32_t) { return x >= 150; })},
        {"black_left_half_odd", make_bitmap(77, 30, [](uint32_t x, uint32_t y) { return x < 40 || y == 12; })},
        {"width_below_8", noise(7, 9, 0.4, 6)},
        {"width_1", make_bitmap(1, 20, [](uint32_t, uint32_t y) { return y % 5 < 2; })},
        {"height_1", make_bitmap(333, 1, [](uint32_t x, uint32_t) { return x > 100 && x < 290; })},
    };
    // SCOPED_TRACE names the case, so a mismatch says which bitmap failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(generic_region_encode(c.page), reference_encode(c.page));
    }
}

// Runs of one decision, through state changes and less probable symbols,
// against as many single decisions.
TEST(MqEncoder, RunsCodeLikeSingleDecisions) {
    // Decisions are 1 about once in seven. Run lengths are below 40 three times in four and up to
    // 99999 otherwise, and a count of 0 must code nothing at all.
    std::mt19937 rng(11);
    MqEncoder runs, singles;
    MqContexts run_contexts(16), single_contexts(16);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t cx = uint32_t(rng() % 16);
        const int d = (rng() % 7 == 0) ? 1 : 0;
        const uint32_t count = uint32_t(rng() % 4 == 0 ? rng() % 100000 : rng() % 40);
        runs.encode_run(run_contexts, cx, d, count);
        for (uint32_t k = 0; k < count; ++k) singles.encode(single_contexts, cx, d);
    }
    EXPECT_EQ(runs.finish(), singles.finish());
}

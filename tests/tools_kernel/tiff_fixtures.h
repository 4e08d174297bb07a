// Bilevel TIFF fixtures with known pixels, written through libtiff, and the
// pixels libtiff's own decoder reads back: shared by the kernel suites.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

namespace kernel_fixture {

namespace fs = std::filesystem;

// Pixels of a page, one byte per pixel, 1 = black.
struct Pixels {
    // Pixel counts per side; every indexing below assumes black holds exactly width * height
    // entries.
    uint32_t width = 0, height = 0;
    // Row-major, one entry per pixel: pixel (x, y) sits at index y * width + x, and each entry is
    // 0 or 1.
    std::vector<uint8_t> black;
    // The defaulted comparison checks width, height and every byte, so a test can compare a
    // fixture directly with libtiff_pixels' result; a failed read returns an empty Pixels, which
    // differs from any non-empty page.
    bool operator==(const Pixels&) const = default;
};

inline Pixels make_pixels(uint32_t w, uint32_t h, const std::function<bool(uint32_t, uint32_t)>& is_black) {
    // The size is computed in size_t so that width * height cannot wrap in 32 bits before the
    // vector is allocated.
    Pixels p{w, h, std::vector<uint8_t>(size_t(w) * h)};
    // is_black is called once per pixel, with y in the outer loop and x in the inner one, which
    // fixes the order in which a stateful predicate such as noise's generator is consumed.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p.black[size_t(y) * w + x] = is_black(x, y) ? 1 : 0;
    return p;
}

// One coin is drawn per pixel in make_pixels' row order, so the same size, density and seed
// reproduce the same page; a density of 0 gives all white and 1 gives all black.
inline Pixels noise(uint32_t w, uint32_t h, double density, unsigned seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution coin(density);
    return make_pixels(w, h, [&](uint32_t, uint32_t) { return coin(rng); });
}

// How a fixture TIFF stores its pixels.
struct TiffLayout {
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t compression = COMPRESSION_CCITTFAX4;
    bool tiled = false;
    uint16_t fill_order = FILLORDER_MSB2LSB;
    bool palette_zero_black = false;  // for PHOTOMETRIC_PALETTE
    uint32_t group3_options = 0;      // for COMPRESSION_CCITTFAX3
    // Used only for strips; tiled fixtures always use 32 by 16 tiles.
    uint32_t rows_per_strip = 64;
    const char* mode = "w";    // libtiff's open mode: "wb" big-endian, "w8" BigTIFF
    uint16_t orientation = 0;  // 0: no tag
    uint16_t resolution_unit = RESUNIT_INCH;
};

// The ASSERT macros here return from write_tiff only, not from the calling test, though the
// failure is still recorded as fatal.
inline void write_tiff(const fs::path& path, const Pixels& p, const TiffLayout& layout) {
    TIFF* tif = TIFFOpen(path.c_str(), layout.mode);
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    // One one-bit sample per pixel: pack_row stores eight pixels per byte, with the leftmost pixel
    // in the high bit.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_FILLORDER, layout.fill_order);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, layout.resolution_unit);
    if (layout.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        // Colormap entries are 16-bit; passing the same map for red, green and blue keeps both
        // entries gray levels.
        uint16_t black_white[2] = {0, 65535};
        uint16_t white_black[2] = {65535, 0};
        uint16_t* map = layout.palette_zero_black ? black_white : white_black;
        TIFFSetField(tif, TIFFTAG_COLORMAP, map, map, map);
    }
    // Stored bit value of a black pixel.
    const uint8_t black_bit = layout.photometric == PHOTOMETRIC_MINISWHITE ||
                                      (layout.photometric == PHOTOMETRIC_PALETTE && !layout.palette_zero_black)
                                  ? 1
                                  : 0;
    // Packs row y most-significant-bit first and sets a bit wherever the pixel's flag equals
    // black_bit. Example: with black_bit 1, black pixels at x = 0 and x = 9 give out[0] = 0x80 and
    // out[1] = 0x40.
    auto pack_row = [&](uint32_t y, uint8_t* out, size_t bytes) {
        // The buffer is cleared first because bits are only ORed in; bytes past the row's last
        // pixel stay zero.
        std::fill(out, out + bytes, 0);
        for (uint32_t x = 0; x < p.width; ++x)
            if ((p.black[size_t(y) * p.width + x] ? 1 : 0) == black_bit) out[x / 8] |= uint8_t(0x80 >> (x % 8));
    };
    if (layout.tiled) {
        // Both sides are multiples of 16, as TIFF tiles require, and 32 columns make 4 whole bytes
        // per tile row.
        const uint32_t tw = 32, th = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tw);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, th);
        // The buffer covers the width plus one tile plus slack, so the rightmost tile, which
        // reaches past the image, copies zeros and stays in bounds. Example: width 50 gives 19
        // bytes, and the tile at tx = 32 reads bytes 4 to 7.
        std::vector<uint8_t> row((p.width + tw + 7) / 8 + 8);
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
        for (uint32_t ty = 0; ty < p.height; ty += th)
            for (uint32_t tx = 0; tx < p.width; tx += tw) {
                // Cleared for each tile so that rows below the image's last row stay zero in the
                // bottom tiles.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t r = 0; r < th && ty + r < p.height; ++r) {
                    pack_row(ty + r, row.data(), row.size());
                    std::copy_n(row.data() + tx / 8, tw / 8, tile.data() + r * (tw / 8));
                }
                ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0), 0);
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rows_per_strip);
        if (layout.compression == COMPRESSION_CCITTFAX3)
            TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, layout.group3_options);
        // For one bit per pixel this is ceil(width / 8) bytes, the same span pack_row fills.
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < p.height; ++y) {
            pack_row(y, row.data(), row.size());
            // Rows go in increasing order, which libtiff needs when it writes compressed strips.
            ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
        }
    }
    // TIFFClose writes out the pending strip or tile data and the directory.
    TIFFClose(tif);
}

// The fixed seed 7 makes every call with the same size give the same page.
inline Pixels text_like(uint32_t w, uint32_t h) {
    // Blocks of "letters": short dark strokes on lines, with gaps between words.
    std::mt19937 rng(7);
    std::vector<uint8_t> ink(size_t(w) * h, 0);
    // Text lines start at row 20 and repeat every 24 rows; the +14 bound keeps each glyph's 12
    // rows (dy up to 11) inside the image.
    for (uint32_t line = 20; line + 14 < h; line += 24)
        for (uint32_t x = 10; x + 8 < w;) {
            const uint32_t word = 3 + rng() % 7;
            // Glyphs are 5 columns wide and advance by 7, leaving 2 blank columns; x + 8 < w keeps
            // x + 4 inside the row.
            for (uint32_t c = 0; c < word && x + 8 < w; ++c, x += 7)
                for (uint32_t dy = rng() % 3; dy < 12; ++dy)
                    for (uint32_t dx = 0; dx < 5; ++dx)
                        if ((rng() % 5) != 0) ink[size_t(line + dy) * w + x + dx] = 1;
            // Together with the glyph advance, this adds a 9-column gap between words.
            x += 7;
        }
    return Pixels{w, h, ink};
}

// The pixels libtiff's own decoder gives for the first page, 1 = black
// (min-is-white or min-is-black).
inline Pixels libtiff_pixels(const fs::path& path) {
    Pixels p;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // Only min-is-black reads a 0 bit as black; every other photometric, including palette, reads
    // a 1 bit as black.
    const uint8_t black_bit = photometric == PHOTOMETRIC_MINISBLACK ? 0 : 1;
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
    p.black.assign(size_t(p.width) * p.height, 0);
    for (uint32_t y = 0; y < p.height; ++y) {
        // Any read error discards the whole page, so a partial decode never equals the fixture.
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
            TIFFClose(tif);
            return Pixels{};
        }
        for (uint32_t x = 0; x < p.width; ++x)
            p.black[size_t(y) * p.width + x] = ((line[x / 8] >> (7 - x % 8)) & 1) == black_bit;
    }
    TIFFClose(tif);
    return p;
}

}  // namespace kernel_fixture

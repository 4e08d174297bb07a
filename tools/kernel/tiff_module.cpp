// The page reader for what kernel's own reader leaves alone (tiles, other
// compressions, palettes, turned pages, damaged fax data): libtiff reads the
// page, turned upright, and its rows go to the caller.
#include "tools/kernel/tiff_module.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// libtiff's first error message of the current read, for the final report.
thread_local std::string g_tiff_error;

// Only the first message since page_read cleared the buffer is kept, and page_read appends it in
// parentheses to its own message. vsnprintf cuts longer text to 511 characters.
__attribute__((format(printf, 2, 0))) void on_tiff_error(const char*, const char* fmt, va_list ap) {
    if (!g_tiff_error.empty()) return;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    g_tiff_error = text;
}

// Warnings are discarded: they neither fail the read nor appear in the report.
void on_tiff_warning(const char*, const char*, va_list) {}

// Lets unique_ptr close the TIFF on every return path of page_read, including an exception.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Whether stored 0 bits are the dark value, from the photometric
// interpretation (and the colour map of a two-entry palette).
bool zero_is_black(TIFF* tif, uint16_t photometric) {
    // Min-is-black stores 0 for black and needs inverting; min-is-white already has 1 = black. For
    // a palette, entry 0 counts as dark when its weighted luminance is below entry 1's; e.g. a map
    // of black then white gives l0 = 0 < l1, so rows are inverted. A palette without a readable
    // map is treated like min-is-white.
    if (photometric == PHOTOMETRIC_MINISBLACK) return true;
    if (photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
            const unsigned long l0 = 299ul * r[0] + 587ul * g[0] + 114ul * b[0];
            const unsigned long l1 = 299ul * r[1] + 587ul * g[1] + 114ul * b[1];
            return l0 < l1;
        }
    }
    return false;
}

// Used for strip pages that must be held whole to be turned. Only the first stride bytes of each
// scanline are copied, so a scanline shorter than the packed row is refused before anything is
// read.
bool read_strips(TIFF* tif, Bitmap& page) {
    const tmsize_t line = TIFFScanlineSize(tif);
    if (line < tmsize_t(page.stride)) return false;
    std::vector<uint8_t> buf(static_cast<size_t>(line));
    for (uint32_t y = 0; y < page.height; ++y) {
        if (TIFFReadScanline(tif, buf.data(), y, 0) < 0) return false;
        std::copy_n(buf.data(), page.stride, page.row(y));
    }
    return true;
}

// Tiles are copied byte by byte, so the tile width must be a multiple of 8 for every tile to start
// on a byte boundary of the page row.
bool read_tiles(TIFF* tif, Bitmap& page) {
    uint32_t tw = 0, th = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) || tw == 0 ||
        th == 0 || tw % 8 != 0)
        return false;
    const tmsize_t tile_size = TIFFTileSize(tif);
    const size_t tile_stride = tw / 8;
    if (tile_size < tmsize_t(tile_stride * th)) return false;
    std::vector<uint8_t> buf(static_cast<size_t>(tile_size));
    for (uint32_t ty = 0; ty < page.height; ty += th) {
        for (uint32_t tx = 0; tx < page.width; tx += tw) {
            if (TIFFReadTile(tif, buf.data(), tx, ty, 0, 0) < 0) return false;
            const size_t x0 = tx / 8;
            // Edge tiles reach past the page, so only the bytes and rows inside it are copied;
            // e.g. with a page stride of 100, a tile width of 256 (32 bytes) and tx 768 (x0 96), 4
            // bytes of each row are copied.
            const size_t n = std::min(tile_stride, page.stride - x0);
            const uint32_t rows = std::min(th, page.height - ty);
            for (uint32_t r = 0; r < rows; ++r) std::copy_n(buf.data() + r * tile_stride, n, page.row(ty + r) + x0);
        }
    }
    return true;
}

// The page turned upright by its TIFF orientation (2 to 8): a compressed
// page keeps no orientation of its own.
void page_make_upright(Bitmap& page, int orientation) {
    // Orientation 1 and values outside 2..8 leave the page unchanged. From 5 up the width and
    // height swap, and the resolutions with them.
    if (orientation < 2 || orientation > 8) return;
    const uint32_t w = page.width, h = page.height;
    const bool swap = orientation >= 5;
    Bitmap out;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.stride = (size_t(out.width) + 7) / 8;
    out.xres = swap ? page.yres : page.xres;
    out.yres = swap ? page.xres : page.yres;
    out.bits.assign(out.stride * out.height, 0);
    for (uint32_t r = 0; r < h; ++r) {
        const uint8_t* in = page.row(r);
        for (uint32_t c = 0; c < w; ++c) {
            // Only set bits are moved, since out starts all clear. Each black pixel at column c,
            // row r lands at (x, y) for the orientation; e.g. orientation 6 on a page 10 wide and
            // 4 high sends (c 0, r 0) to (x 3, y 0) of a page 4 wide and 10 high.
            if (!(in[c >> 3] & (0x80 >> (c & 7)))) continue;
            uint32_t x = c, y = r;
            switch (orientation) {
                case 2:
                    x = w - 1 - c;
                    break;
                case 3:
                    x = w - 1 - c;
                    y = h - 1 - r;
                    break;
                case 4:
                    y = h - 1 - r;
                    break;
                case 5:
                    x = r;
                    y = c;
                    break;
                case 6:
                    x = h - 1 - r;
                    y = c;
                    break;
                case 7:
                    x = h - 1 - r;
                    y = w - 1 - c;
                    break;
                default:
                    x = r;
                    y = w - 1 - c;
                    break;  // 8
            }
            out.row(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    page = std::move(out);
}

// Returns dots per inch, or 0 when unknown: a missing or non-positive value and a unit of none
// both give 0. Centimetre values are scaled, e.g. 80 per cm gives 203.2 dpi.
double resolution_dpi(TIFF* tif, ttag_t tag) {
    float value = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, tag, &value) || !(value > 0)) return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_CENTIMETER) return value * 2.54;
    if (unit == RESUNIT_NONE) return 0;
    return value;
}

// Brings a row to 1 = black and clears the bits past the width.
void row_normalize(uint8_t* row, size_t stride, uint32_t width, bool invert) {
    // Inversion flips the padding bits too, which is why they are cleared after it; e.g. width 10
    // keeps only the top 2 bits of the second byte (mask 0xC0).
    if (invert)
        for (size_t i = 0; i < stride; ++i) row[i] = uint8_t(~row[i]);
    if (width % 8) row[stride - 1] &= uint8_t(0xFF << (8 - width % 8));
}

// Largest page accepted, in bytes of packed bits (a 1200 dpi A0 page fits).
constexpr size_t kMaxPageBytes = size_t(1) << 30;

// Reads the page of the first directory and hands it to rows. An upright strip page goes row by
// row straight from the file; a tiled or turned page is read whole into a Bitmap, turned, and then
// handed over. Start is called once the size is final and before the first row.
bool page_read(const std::string& path, const PageRows& rows, std::string& error) {
    // The handlers are set for the whole of libtiff and the message buffer is per thread; clearing
    // it first keeps a previous read's message out of this report.
    g_tiff_error.clear();
    TIFFSetErrorHandler(on_tiff_error);
    TIFFSetWarningHandler(on_tiff_warning);
    auto fail = [&](const std::string& what) {
        error = what;
        if (!g_tiff_error.empty()) error += " (" + g_tiff_error + ")";
        return false;
    };

    std::unique_ptr<TIFF, TiffCloser> owner(TIFFOpen(path.c_str(), "r"));
    TIFF* tif = owner.get();
    if (!tif) return fail("cannot open TIFF file " + path);

    uint32_t width = 0, height = 0;
    // Defaults for tags the file may lack: one bit, one sample, and min-is-white, which stays in
    // place when TIFFGetField finds no photometric tag.
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
        width == 0 || height == 0)
        return fail("TIFF file has no image size: " + path);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // A bilevel page without the tag is taken as a fax page: 0 is white.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bits != 1 || samples != 1)
        return fail("not a bilevel image (" + std::to_string(bits) + " bits, " + std::to_string(samples) +
                    " samples per pixel): " + path);
    if (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK &&
        photometric != PHOTOMETRIC_PALETTE)
        return fail("unsupported photometric interpretation " + std::to_string(photometric) +
                    " for a bilevel image: " + path);

    const size_t stride = row_bytes(width);
    // Dividing instead of multiplying keeps the check from overflowing; e.g. width 8 (stride 1)
    // allows up to 2^30 rows.
    if (stride > kMaxPageBytes / height)
        return fail("image too large (" + std::to_string(width) + " x " + std::to_string(height) + "): " + path);
    PageSize size{width, height, resolution_dpi(tif, TIFFTAG_XRESOLUTION), resolution_dpi(tif, TIFFTAG_YRESOLUTION)};
    const bool invert = zero_is_black(tif, photometric);

    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // Values outside 2..8 count as upright, as page_make_upright leaves such pages unchanged.
    const bool turned = orientation >= 2 && orientation <= 8;
    if (!turned && !TIFFIsTiled(tif)) {
        // Strips, row by row.
        const tmsize_t line_size = TIFFScanlineSize(tif);
        // The scanline may be wider than the packed row; only its first stride bytes are used.
        if (line_size < tmsize_t(stride)) return fail("cannot read the image data of " + path);
        std::vector<uint8_t> line(static_cast<size_t>(line_size));
        // Start is called only after the size and buffer checks have passed, so a page that fails
        // them never reaches the coder.
        if (!rows.start(&size, rows.context)) return fail("cannot code the page " + path);
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return fail("cannot read the image data of " + path);
            row_normalize(line.data(), stride, width, invert);
            if (!rows.row(line.data(), y, rows.context)) return fail("cannot code the page " + path);
        }
        return true;
    }

    // Tiles, and pages to be turned upright, are read whole.
    Bitmap whole;
    whole.width = width;
    whole.height = height;
    whole.stride = stride;
    whole.xres = size.xres;
    whole.yres = size.yres;
    whole.bits.assign(whole.stride * height, 0);
    // Rows are normalized before turning, because page_make_upright moves only set bits and treats
    // each of them as black.
    const bool ok = TIFFIsTiled(tif) ? read_tiles(tif, whole) : read_strips(tif, whole);
    if (!ok) return fail("cannot read the image data of " + path);
    for (uint32_t y = 0; y < height; ++y) row_normalize(whole.row(y), whole.stride, width, invert);
    page_make_upright(whole, orientation);
    // The size is taken again from the turned page, so an orientation of 5 or more hands start
    // swapped width, height and resolutions.
    size = PageSize{whole.width, whole.height, whole.xres, whole.yres};
    if (!rows.start(&size, rows.context)) return fail("cannot code the page " + path);
    for (uint32_t y = 0; y < whole.height; ++y)
        if (!rows.row(whole.row(y), y, rows.context)) return fail("cannot code the page " + path);
    return true;
}

}  // namespace

// Every exception from page_read is caught here and turned into a non-zero return and a message,
// so none leaves the C entry point.
extern "C" __attribute__((visibility("default"))) int kernel_tiff_read(const char* path, const PageRows* rows,
                                                                       char* error, size_t error_size) {
    std::string message;
    bool ok = false;
    try {
        ok = page_read(path, *rows, message);
    } catch (const std::bad_alloc&) {
        message = std::string("out of memory for the image: ") + path;
    } catch (...) {
        message = std::string("cannot read ") + path;
    }
    if (ok) return 0;
    // The message is cut to error_size - 1 bytes and always terminated; e.g. a 1024-byte buffer
    // holds at most 1023 characters. A null or zero-size buffer receives nothing.
    if (error && error_size > 0) {
        const size_t n = std::min(message.size(), error_size - 1);
        std::memcpy(error, message.data(), n);
        error[n] = '\0';
    }
    return 1;
}

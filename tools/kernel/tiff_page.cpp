#include "tools/kernel/tiff_page.h"

#include "engine/input/fax_runs.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

namespace {

// libtiff's first error message of the current read, for the final report.
thread_local std::string g_tiff_error;

__attribute__((format(printf, 2, 0))) void on_tiff_error(const char* module, const char* fmt, va_list ap) {
    if (!g_tiff_error.empty()) return;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    g_tiff_error = text;
}

void on_tiff_warning(const char*, const char*, va_list) {}

// Whether stored 0 bits are the dark value, from the photometric
// interpretation (and the colour map of a two-entry palette).
bool zero_is_black(TIFF* tif, uint16_t photometric) {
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

double resolution_dpi(TIFF* tif, ttag_t tag) {
    float value = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, tag, &value) || !(value > 0)) return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_CENTIMETER) return value * 2.54;
    if (unit == RESUNIT_NONE) return 0;
    return value;
}

}  // namespace

void TiffCloser::operator()(tiff* tif) const { TIFFClose(tif); }

namespace {

// Brings a row to 1 = black and clears the bits past the width.
void row_normalize(uint8_t* row, size_t stride, uint32_t width, bool invert) {
    if (invert)
        for (size_t i = 0; i < stride; ++i) row[i] = uint8_t(~row[i]);
    if (width % 8) row[stride - 1] &= uint8_t(0xFF << (8 - width % 8));
}

}  // namespace

bool tiff_page_open(const std::string& path, TiffPage& page, std::string& error) {
    g_tiff_error.clear();
    TIFFSetErrorHandler(on_tiff_error);
    TIFFSetWarningHandler(on_tiff_warning);
    auto fail = [&](const std::string& what) {
        error = what;
        if (!g_tiff_error.empty()) error += " (" + g_tiff_error + ")";
        return false;
    };

    page.path = path;
    page.tif.reset(TIFFOpen(path.c_str(), "r"));
    TIFF* tif = page.tif.get();
    if (!tif) return fail("cannot open TIFF file " + path);

    uint32_t width = 0, height = 0;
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

    page.stride = row_bytes(width);
    if (page.stride > kMaxPageBytes / height)
        return fail("image too large (" + std::to_string(width) + " x " + std::to_string(height) + "): " + path);
    page.size.width = width;
    page.size.height = height;
    page.size.xres = resolution_dpi(tif, TIFFTAG_XRESOLUTION);
    page.size.yres = resolution_dpi(tif, TIFFTAG_YRESOLUTION);
    page.invert = zero_is_black(tif, photometric);

    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    const bool turned = orientation >= 2 && orientation <= 8;
    if (!turned && !TIFFIsTiled(tif)) {
        const tmsize_t line = TIFFScanlineSize(tif);
        if (line < tmsize_t(page.stride)) return fail("cannot read the image data of " + path);
        page.line.assign(static_cast<size_t>(line), 0);
        return true;
    }

    // Tiles, and pages to be turned upright, are read whole here.
    Bitmap& whole = page.whole;
    whole.width = width;
    whole.height = height;
    whole.stride = page.stride;
    whole.xres = page.size.xres;
    whole.yres = page.size.yres;
    try {
        whole.bits.assign(whole.stride * height, 0);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for the image: " + path);
    }
    const bool ok = TIFFIsTiled(tif) ? read_tiles(tif, whole) : read_strips(tif, whole);
    if (!ok) return fail("cannot read the image data of " + path);
    for (uint32_t y = 0; y < height; ++y) row_normalize(whole.row(y), whole.stride, width, page.invert);
    try {
        page_make_upright(whole, orientation);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for the image: " + path);
    }
    page.size = PageSize{whole.width, whole.height, whole.xres, whole.yres};
    page.stride = whole.stride;
    return true;
}

namespace {

// Sets bits [x, x + n) of a packed row.
void bits_set(uint8_t* row, uint32_t x, uint32_t n) {
    while (n > 0 && x % 8) {
        row[x / 8] |= uint8_t(0x80 >> (x % 8));
        ++x;
        --n;
    }
    if (n >= 8) {
        std::memset(row + x / 8, 0xFF, n / 8);
        x += n / 8 * 8;
        n %= 8;
    }
    if (n) row[x / 8] |= uint8_t(0xFF00 >> n);
}

struct FaxRows {
    TiffPage* page;
    PageRowSink sink;
    void* context;
    uint32_t y;
};

// A decoded row's runs (white, black, white, ... adding up to the width)
// made into the packed row: black runs are stored 1 bits, as libtiff's
// decoder gives them.
bool fax_row_take(const uint32_t* runs, size_t count, void* context) {
    FaxRows& rows = *static_cast<FaxRows*>(context);
    TiffPage& page = *rows.page;
    uint8_t* row = page.line.data();
    std::memset(row, 0, page.stride);
    uint32_t x = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i % 2) bits_set(row, x, runs[i]);
        x += runs[i];
    }
    row_normalize(row, page.stride, page.size.width, page.invert);
    rows.sink(row, rows.y++, rows.context);
    return true;
}

// The page's rows through the run decoder, strip by strip. False when the
// page is not fax-coded in plain strips or the decoder refuses its data.
bool fax_rows(TiffPage& page, PageRowSink sink, void* context) {
    TIFF* tif = page.tif.get();
    uint16_t compression = COMPRESSION_NONE, fill_order = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill_order);
    FaxRunsSpec spec;
    spec.width = page.size.width;
    spec.lsb_first = fill_order == FILLORDER_LSB2MSB;
    if (compression == COMPRESSION_CCITTFAX4) {
        spec.coding = FaxCoding::kGroup4;
    } else if (compression == COMPRESSION_CCITTFAX3) {
        uint32_t options = 0;
        TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
        spec.coding = FaxCoding::kGroup3;
        spec.two_dimensional = (options & GROUP3OPT_2DENCODING) != 0;
    } else if (compression == COMPRESSION_CCITTRLE) {
        spec.coding = FaxCoding::kModifiedHuffman;
    } else {
        return false;
    }
    const uint32_t height = page.size.height;
    uint32_t per_strip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &per_strip);
    const uint32_t strips = TIFFNumberOfStrips(tif);
    if (per_strip == 0 || strips == 0 || (height - 1) / std::min(per_strip, height) + 1 != strips) return false;
    per_strip = std::min(per_strip, height);

    FaxRunsDecoder decoder;
    std::vector<uint8_t> strip;
    FaxRows rows{&page, sink, context, 0};
    for (uint32_t s = 0; s < strips; ++s) {
        const uint64_t size = TIFFGetStrileByteCount(tif, s);
        if (size == 0 || size > kMaxPageBytes) return false;
        strip.resize(size_t(size));
        if (TIFFReadRawStrip(tif, s, strip.data(), tmsize_t(size)) != tmsize_t(size)) return false;
        const uint32_t count = std::min(per_strip, height - s * per_strip);
        if (!fax_runs_decode(&decoder, spec, strip.data(), strip.size(), count, fax_row_take, &rows)) return false;
    }
    return rows.y == height;
}

}  // namespace

bool tiff_page_rows(TiffPage& page, PageRowSink sink, void* context, std::string& error) {
    const uint32_t height = page.size.height;
    if (!page.whole.bits.empty()) {
        for (uint32_t y = 0; y < height; ++y) sink(page.whole.row(y), y, context);
        return true;
    }
    g_tiff_error.clear();
    if (fax_rows(page, sink, context)) return true;
    g_tiff_error.clear();
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(page.tif.get(), page.line.data(), y, 0) < 0) {
            error = "cannot read the image data of " + page.path;
            if (!g_tiff_error.empty()) error += " (" + g_tiff_error + ")";
            return false;
        }
        row_normalize(page.line.data(), page.stride, page.size.width, page.invert);
        sink(page.line.data(), y, context);
    }
    return true;
}

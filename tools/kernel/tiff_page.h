// Reads the first page of a TIFF file as bilevel rows (1 = black), one row at
// a time where the file allows it, so that a page is not held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/kernel/bitmap.h"

// Largest page accepted, in bytes of packed bits (a 1200 dpi A0 page fits).
inline constexpr size_t kMaxPageBytes = size_t(1) << 30;

struct tiff;
struct TiffCloser {
    void operator()(tiff* tif) const;
};

// An open page. Tiled pages and pages stored turned are read whole when
// opened; strips are decoded row by row as the rows are asked for.
struct TiffPage {
    PageSize size;
    size_t stride = 0;  // bytes of one packed row
    std::string path;
    std::unique_ptr<tiff, TiffCloser> tif;
    Bitmap whole;               // the upright page, when read whole
    std::vector<uint8_t> line;  // one decoded scanline
    uint32_t next_row = 0;
    bool invert = false;  // stored 0 bits are black
};

// Opens the page and reads its size. On failure returns false and sets error
// to a message for the user (the file is not readable, not a TIFF, or not
// bilevel).
bool tiff_page_open(const std::string& path, TiffPage& page, std::string& error);

// The next row, top to bottom: stride bytes, 1 = black, bits past the width
// clear. Valid until the next call. Null (and error set) when the image data
// cannot be read.
const uint8_t* tiff_page_next_row(TiffPage& page, std::string& error);

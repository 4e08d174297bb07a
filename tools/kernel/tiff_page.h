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
    std::vector<uint8_t> line;  // one decoded row
    bool invert = false;  // stored 0 bits are black
};

// Opens the page and reads its size. On failure returns false and sets error
// to a message for the user (the file is not readable, not a TIFF, or not
// bilevel).
bool tiff_page_open(const std::string& path, TiffPage& page, std::string& error);

// Receives row y of the page: stride bytes, 1 = black, bits past the width
// clear, valid during the call.
using PageRowSink = void (*)(const uint8_t* row, uint32_t y, void* context);

// Hands the page's rows, top to bottom, to sink. Fax-coded strips go through
// our own run decoder; where it refuses the data part way, libtiff's decoder
// (which repairs damage its own way) hands the rows again from row 0, so a
// sink starts over whenever y is 0. False (and error set) when the image
// data cannot be read.
bool tiff_page_rows(TiffPage& page, PageRowSink sink, void* context, std::string& error);

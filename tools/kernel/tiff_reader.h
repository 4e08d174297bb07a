// kernel's own reader for the common bilevel TIFF page: classic TIFF in
// either byte order, the first directory, one sample of one bit, stored
// uncompressed or fax-coded (Group 4, Group 3 one- or two-dimensional,
// Modified Huffman) in strips, upright. Every offset, count and size is
// checked against the file. Whatever else a file holds is left to the
// libtiff-based module (tiff_module.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kernel/bitmap.h"
#include "tools/kernel/page_rows.h"

// Largest page accepted, in bytes of packed bits (a 1200 dpi A0 page fits).
inline constexpr size_t kMaxPageBytes = size_t(1) << 30;

enum class TiffRead {
    kDone,      // read (the directory, or all rows)
    kHandOver,  // not for this reader: the module reads the page
    kFailed,    // error set; no reader would do better
};

enum class TiffCoding { kNone, kModifiedHuffman, kGroup3, kGroup4 };

struct TiffStrip {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// What the first directory says about the page.
struct TiffDirectory {
    PageSize size;
    TiffCoding coding = TiffCoding::kNone;
    bool two_dimensional = false;  // Group 3 with 2-D rows
    bool lsb_first = false;        // fill order 2
    bool zero_is_black = false;    // min-is-black
    uint32_t rows_per_strip = 0;   // at most the height
    std::vector<TiffStrip> strips;
};

// Reads the header and first directory of the open file fd (file_size bytes
// long). path is only for messages.
TiffRead tiff_directory_read(int fd, uint64_t file_size, const std::string& path, TiffDirectory& dir,
                             std::string& error);

// Reads the page's strips and hands its rows to rows (start first). kHandOver
// when a strip's data are refused part way (the rows handed so far are to be
// dropped); kFailed when a strip cannot be read or rows stopped.
TiffRead tiff_rows_read(int fd, const TiffDirectory& dir, const std::string& path, const PageRows& rows,
                        std::string& error);

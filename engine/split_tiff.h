// TIFF page splitting: every page (directory) of a TIFF file becomes a
// single-page TIFF file that the page pipeline can place.
#pragma once

#include <string>

// Results of split_tiff; callers take 888 and 889 as success.
constexpr int kSplitCopied = 889;      // all pages copied
constexpr int kSplitConverted = 888;   // converter path: JPEG pages from the converter
constexpr int kSplitFailed = 1;        // a page could not be copied or written, or the converter failed
constexpr int kSplitCannotCreate = -2; // a page file could not be created
constexpr int kSplitNotTiff = -3;      // the file cannot be opened as TIFF

// Writes page i of path to page_base + i + ".tif" (i from 0). Bilevel pages
// are written as CCITT Group 4, LZW pages without extra samples stay LZW,
// everything else becomes PackBits. Unless -v was given, a bilevel page whose
// ones are at least as many as its zeros is inverted, so that the colour that
// covers most of the page is white (photometric 0). A page without any
// resolution gets 300 x 300 dpi. Where a page file carries the same coding as
// the input page, its compressed data is copied as it is.
// Page files are created exclusively: an existing file is never replaced
// (the result is then kSplitCannotCreate). A TIFF compressed with JPEG or
// Deflate is handed to the image converter instead.
int split_tiff(const char* path, const char* page_base);

// The number of page files that the last split_tiff call made (they exist
// and belong to the caller, which deletes them).
int split_page_count();

// The name of page file index: page_base + index + ".tif".
std::string split_page_name(const std::string& page_base, int index);

// TIFF page splitting: every page (directory) of a TIFF file becomes a
// single-page TIFF file that the page pipeline can place.
#pragma once

#include <string>

struct ImageConverter;

// How a file is split: what the run settings and the run give it.
struct SplitOptions {
  bool normalise = true;                // the bilevel normalisation (off with -v)
  std::string directory;                // the run's private directory: the converter's pages go there ("" none)
  ImageConverter* converter = nullptr;  // the run's image converter (null: the defaults)
};

// Results of split_tiff; callers take 888 and 889 as success.
constexpr int kSplitCopied = 889;       // all pages copied
constexpr int kSplitConverted = 888;    // converter path: JPEG pages from the converter
constexpr int kSplitFailed = 1;         // a page could not be copied or written, or the converter failed
constexpr int kSplitCannotCreate = -2;  // a page file could not be created
constexpr int kSplitNotTiff = -3;       // the file cannot be opened as TIFF

// What split_tiff did: one of the results above, and the number of page
// files it made or started (those that exist belong to the caller, which
// deletes them).
struct SplitResult {
  int status = kSplitNotTiff;
  int pages = 0;
};

// Writes page i of path to page_base + i + ".tif" (i from 0). Bilevel pages
// are written as CCITT Group 4, LZW pages without extra samples stay LZW,
// everything else becomes PackBits. Unless normalisation is off (-v), a bilevel page whose
// ones are at least as many as its zeros is inverted, so that the colour that
// covers most of the page is white (photometric 0). A page without any
// resolution gets 300 x 300 dpi. Where a page file carries the same coding as
// the input page, its compressed data is copied as it is.
// Page files are created exclusively: an existing file is never replaced
// (the result is then kSplitCannotCreate). A TIFF compressed with JPEG or
// Deflate is handed to the image converter instead (decoded here when the
// converter fails). Stops at the first page that cannot be made.
SplitResult split_tiff(const char* path, const char* page_base, const SplitOptions& options = SplitOptions());

// The name of page file index: page_base + index + ".tif".
std::string split_page_name(const std::string& page_base, int index);

// Splitting page by page: the caller names each page file and may use a page
// before the next one is made. Page files are written as split_tiff writes
// them, and are recorded as this run's files (run_file_add) the moment they
// are created; delete them with run_file_remove.
struct TiffSplit;

// Opens path for splitting. A TIFF compressed with JPEG or Deflate goes to
// the image converter at once and its pages are the JPEG files it wrote;
// when it fails, the pages are decoded here. Returns null when path cannot
// be opened as TIFF.
TiffSplit* split_open(const char* path, const SplitOptions& options = SplitOptions());

// Ends a split. What the converter wrote and no page took is removed.
void split_close(TiffSplit* split);

// The pages of the file, readable or not (at least 1). A directory chain
// that runs on into a directory that cannot be read counts it as a last
// page; a chain that loops back ends where the loop begins.
int split_pages(const TiffSplit* split);

// What became of one page.
enum class SplitPage {
  kWritten,       // the page file exists
  kNameUnusable,  // the name is taken or cannot be made there: try another
  kFailed,        // the page cannot be read or written; nothing is left
};

// Writes page index to a new page file name; never replaces a file. Pages
// are taken in ascending order, each once, except that a page may be tried
// again under another name after kNameUnusable.
SplitPage split_page_write(TiffSplit* split, int index, const std::string& name);

// Copies from into a new page file name, created exclusively and recorded as
// this run's file. False when name is taken or the copy fails (nothing of
// the copy is left then).
bool split_page_copy(const std::string& from, const std::string& name);

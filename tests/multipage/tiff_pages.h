// Multi-page TIFF fixtures with known pixels, written and read back with
// libtiff, and the files' damage for the hostile cases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PageSpec {
  uint32_t width = 64;
  uint32_t height = 40;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t compression = 1;      // COMPRESSION_*
  uint16_t photometric = 0;      // PHOTOMETRIC_*
  uint16_t predictor = 0;        // 0 = no tag
  uint32_t rows_per_strip = 0;   // 0 = one strip
  uint32_t tile = 0;             // tile edge (multiple of 16), 0 = strips
  bool alpha = false;            // the last sample is an alpha sample
  float xres = 200, yres = 200;  // 0 = tag left out
  uint16_t orientation = 0;      // 0 = no tag
  uint32_t g3_options = 0;       // Group 3 only
  uint16_t fill_order = 1;       // FILLORDER_*
  int ones_percent = 20;         // bilevel: share of bits that are 1
  unsigned seed = 1;             // varies the pattern
};

// The page's pixel data as stored: whole rows (contiguous samples), top row
// first, each row padded to whole bytes (padding bits 0).
std::vector<uint8_t> page_pattern(const PageSpec& spec);

// Writes the pages into one file, in the given byte order. False on error.
bool tiff_pages_write(const std::string& path, const std::vector<PageSpec>& pages, bool big_endian = false);

// Facts of page index of a TIFF file, read back.
struct PageFacts {
  bool ok = false;
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, compression = 0, photometric = 0, predictor = 1, orientation = 1;
  uint16_t fill_order = 1;
  bool has_xres = false, has_yres = false;
  float xres = 0, yres = 0;
  uint32_t strips = 0;
  bool tiled = false;
};
PageFacts tiff_page_facts(const std::string& path, int index);

// The decoded pixel data of page index, laid out as page_pattern lays it
// out. Empty when the page cannot be decoded.
std::vector<uint8_t> tiff_page_rows(const std::string& path, int index);

// The number of pages libtiff finds.
int tiff_page_count(const std::string& path);

// Bilevel rows as ink: 1 where the pixel is black, by the photometric value
// (0: white is 0; 1: black is 0). Padding bits are left out.
std::vector<uint8_t> bilevel_ink(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height,
                                 uint16_t photometric);

// The file offset of directory index, or 0.
uint64_t tiff_directory_offset(const std::string& path, int index);

// Makes the directory at offset (classic little-endian TIFF) point to
// next_offset as the next directory.
bool tiff_directory_link(const std::string& path, uint64_t offset, uint64_t next_offset);

// Sets the value of the entry with tag in directory index (classic
// little-endian TIFF, a SHORT or LONG value held in the entry itself).
bool tiff_directory_entry_set(const std::string& path, int index, uint16_t tag, uint32_t value);

// Overwrites the compressed data of page index with the byte value.
bool tiff_page_damage(const std::string& path, int index, uint8_t value);

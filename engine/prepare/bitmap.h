// Bitmaps in memory as packed device-independent bitmaps: the info header,
// the colour table and the pixel rows (bottom row first, each row padded to a
// multiple of 4 bytes), loaded from and saved to BMP files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The screen the engine draws for: 96 dpi, 3780 pixels per metre.
constexpr int kScreenDpi = 96;
constexpr int32_t kScreenPixelsPerMetre = 3780;

struct Bitmap {
  std::vector<uint8_t> packed;  // info header, colour table, pixel rows
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  size_t row_bytes = 0;    // ((bits per pixel * width) + 31) / 32 * 4
  size_t header_size = 0;  // 12 (core header) or 40 and more
  size_t table_size = 0;   // bytes of colour table (and bit-field masks)
  std::string file_name;
};

// Row length in bytes of a bitmap row: ((bits * width) + 31) / 32 * 4.
size_t bitmap_row_bytes(int width, int bits_per_pixel);

// Reads a BMP file ("BM" file header, then a packed bitmap with a 12-byte
// core header or an info header of 40 bytes or more; bottom-up rows;
// uncompressed or bit fields). Every size and offset is checked against the
// file. The resolution is kept as the file has it, so that a page cleaned
// and converted back keeps its size. Returns false (bitmap emptied) for
// anything else.
bool bitmap_load(Bitmap* bitmap, const std::string& path);

// Writes the bitmap as a BMP file: the 14-byte file header ("BM", file
// size, two zero words, offset of the pixel rows) and the packed bitmap. A
// bitmap with a 12-byte core header is not saved. Returns true when the
// whole file was written.
bool bitmap_save(const Bitmap& bitmap, const std::string& path);

// A new bitmap with a 40-byte info header, no colour table, at the screen's
// resolution, every byte 0. bits_per_pixel 24 or 32. False for a size out of
// range (either side 1 to 32767).
bool bitmap_create_rgb(Bitmap* bitmap, int width, int height, int bits_per_pixel);

// The first byte of the pixel rows (the bottom row).
uint8_t* bitmap_pixels(Bitmap& bitmap);

// Number of colour table entries.
int bitmap_colour_count(const Bitmap& bitmap);

// Colour table entry index as red, green, blue; false when there is none.
bool bitmap_colour_get(const Bitmap& bitmap, int index, uint8_t rgb[3]);

// Sets colour table entry index (red, green, blue); false when there is none.
bool bitmap_colour_set(Bitmap& bitmap, int index, const uint8_t rgb[3]);

// Gives a bitmap of 8 bits per pixel or fewer a colour table of count
// entries (new entries black); the rows stay. False for a core header or a
// count out of range.
bool bitmap_colour_table_resize(Bitmap& bitmap, int count);

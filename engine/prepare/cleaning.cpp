// Cleaning of bilevel bitmaps through the outside libraries.
#include "engine/prepare/cleaning.h"

#include "engine/prepare/bitmap.h"
#include "platform/locations.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using BinaryToGrayFn = int (*)(unsigned char*, unsigned char*, int, int);
using AreaOpenFn = int (*)(unsigned char*, unsigned char*, int, int, int, int, int);
using GrayToBinaryFn = int (*)(unsigned char*, unsigned char*, int, int);
using CorrentFn = int (*)(int, int, unsigned char*, int);

// AreaOpen's parameters: smallest area kept, neighbourhood width and height.
constexpr int kSpeckArea = 5;
constexpr int kSpeckWindow = 3;

// An outside library opened from the engine's directory, closed with it.
class Library {
 public:
  // The path is built from engine_directory(); a failed dlopen leaves handle_ null, and function()
  // then returns null for every name, so callers need only check the looked-up pointers.
  explicit Library(const char* file_name) {
    std::string path = engine_directory() + "/" + file_name;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  // Copying is deleted so that exactly one object closes each handle; a copy would call dlclose
  // twice.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  template <typename Fn>
  Fn function(const char* name) const {
    return handle_ ? reinterpret_cast<Fn>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_ = nullptr;
};

// The size check makes later loops over row_bytes * height stay inside packed. For example, width
// 100 at 1 bit gives row_bytes (100 + 31) / 32 * 4 = 16, so height 10 needs 160 bytes of rows
// after the header and table.
bool is_bilevel(const Bitmap& bitmap) {
  return bitmap.bits_per_pixel == 1 && bitmap.width > 0 && bitmap.height > 0 &&
         bitmap.packed.size() >= bitmap.header_size + bitmap.table_size + bitmap.row_bytes * bitmap.height;
}

}  // namespace

bool normalise_bilevel(Bitmap& bitmap) {
  if (!is_bilevel(bitmap)) return false;
  static const uint8_t kWhite[3] = {255, 255, 255};
  static const uint8_t kBlack[3] = {0, 0, 0};
  uint8_t first[3] = {0, 0, 0}, second[3] = {0, 0, 0};
  const bool has_first = bitmap_colour_get(bitmap, 0, first);
  const bool has_second = bitmap_colour_get(bitmap, 1, second);
  // A table that is already white then black returns at once, with the pixel rows untouched.
  if (has_first && has_second && memcmp(first, kWhite, 3) == 0 && memcmp(second, kBlack, 3) == 0) return true;
  // A table of fewer than two entries is grown first, so both sets below have an entry. A failed
  // resize returns false before anything is changed.
  if (bitmap_colour_count(bitmap) < 2 && !bitmap_colour_table_resize(bitmap, 2)) return false;
  bitmap_colour_set(bitmap, 0, kWhite);
  bitmap_colour_set(bitmap, 1, kBlack);
  uint8_t* pixels = bitmap_pixels(bitmap);
  const size_t bytes = bitmap.row_bytes * static_cast<size_t>(bitmap.height);
  // Every byte is inverted, padding included, which flips each pixel's index into the new table.
  for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(~pixels[i]);
  return true;
}

bool despeckle(Bitmap& bitmap) {
  if (!is_bilevel(bitmap)) return false;
  Library library("libMyDll.so");
  auto to_grey = library.function<BinaryToGrayFn>("BinaryToGray");
  auto area_open = library.function<AreaOpenFn>("AreaOpen");
  auto to_binary = library.function<GrayToBinaryFn>("GrayToBinary");
  if (!to_grey || !area_open || !to_binary) return false;

  uint8_t* pixels = bitmap_pixels(bitmap);
  std::vector<unsigned char> packed, grey, opened;
  // Edge tiles are shorter. A width of 1300 gives tiles at left 0, 600 and 1200, with widths 600,
  // 600 and 100.
  for (int top = 0; top < bitmap.height; top += kDespeckleTileHeight) {
    const int tile_height = std::min(kDespeckleTileHeight, bitmap.height - top);
    for (int left = 0; left < bitmap.width; left += kDespeckleTileWidth) {
      const int tile_width = std::min(kDespeckleTileWidth, bitmap.width - left);
      // Each tile starts at a multiple of 600 pixels, so start is a whole byte. For the 100-wide
      // tile at 1200, tile_row is 13 and start is 150.
      const size_t tile_row = static_cast<size_t>(tile_width + 7) / 8;
      const size_t start = static_cast<size_t>(left) / 8;
      const size_t area = static_cast<size_t>(tile_width) * static_cast<size_t>(tile_height);
      packed.assign(tile_row * static_cast<size_t>(tile_height), 0);
      grey.assign(area, 0);
      opened.assign(area, 0);
      // Rows are copied into a buffer without the 4-byte padding, so the library sees a tight
      // tile_width x tile_height bitmap.
      for (int y = 0; y < tile_height; ++y)
        memcpy(&packed[tile_row * y], pixels + bitmap.row_bytes * static_cast<size_t>(top + y) + start, tile_row);
      // A refused tile returns at once, and the tiles before it stay written back.
      if (to_grey(packed.data(), grey.data(), tile_width, tile_height) != 0) return false;
      if (area_open(grey.data(), opened.data(), tile_width, tile_height, kSpeckArea, kSpeckWindow, kSpeckWindow) != 0)
        return false;
      grey = opened;
      if (to_binary(grey.data(), packed.data(), tile_width, tile_height) != 0) return false;
      for (int y = 0; y < tile_height; ++y)
        memcpy(pixels + bitmap.row_bytes * static_cast<size_t>(top + y) + start, &packed[tile_row * y], tile_row);
    }
  }
  return true;
}

bool deskew(Bitmap& bitmap) {
  if (!is_bilevel(bitmap)) return false;
  Library library("libcorrect.so");
  auto correct = library.function<CorrentFn>("Corrent");
  if (!correct) return false;
  // Corrent's rows are padded to 2 bytes. Width 100 gives row 14 against row_bytes 16, so 14 bytes
  // of each row are copied.
  const size_t row = static_cast<size_t>((bitmap.width + 15) / 16) * 2;
  const size_t copied = std::min(row, bitmap.row_bytes);
  std::vector<unsigned char> buffer(row * static_cast<size_t>(bitmap.height), 0);
  uint8_t* pixels = bitmap_pixels(bitmap);
  for (int y = 0; y < bitmap.height; ++y) memcpy(&buffer[row * y], pixels + bitmap.row_bytes * y, copied);
  // Any result other than 1 returns before the copy back, leaving the bitmap unchanged.
  if (correct(bitmap.width, bitmap.height, buffer.data(), 1) != 1) return false;
  for (int y = 0; y < bitmap.height; ++y) memcpy(pixels + bitmap.row_bytes * y, &buffer[row * y], copied);
  return true;
}

/*
 * Exports three C functions that convert a bilevel tile between packed bits and one grey byte per
 * pixel, and that whiten small dark components of a grey tile. Each one checks its buffers and
 * size through usable before touching memory, then walks the tile row by row. AreaOpen reads grey
 * form only, so a packed tile goes through BinaryToGray first and back through GrayToBinary
 * afterwards.
 */
#include "tools/mydll/mydll.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

// extern "C" keeps the names unmangled, and default visibility exports them even when the library
// is built with hidden symbols.
#define MYDLL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Tiles larger than this many pixels are refused (the caller cuts pages into
// small tiles; this only keeps a wrong size from exhausting memory).
constexpr long long max_pixels = 1LL << 28;

// The product is taken in long long so that a size such as 65536 x 65536 cannot overflow int
// before the 2^28 limit is checked.
bool usable(const void* a, const void* b, int width, int height) {
  return a != nullptr && b != nullptr && width > 0 && height > 0 &&
         static_cast<long long>(width) * height <= max_pixels;
}

constexpr unsigned char black = 0, white = 255;
bool is_dark(unsigned char v) { return v < 128; }

}  // namespace

MYDLL_EXPORT int BinaryToGray(unsigned char* packed, unsigned char* grey, int width, int height) {
  if (!usable(packed, grey, width, height)) return -1;
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = packed + row * y;
    unsigned char* out = grey + static_cast<std::size_t>(width) * y;
    // Pixel x sits in byte x >> 3 at bit 7 - (x & 7); for x = 10 that is byte 1 with mask 0x20. A
    // set bit gives black.
    for (int x = 0; x < width; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7)) & 1) ? black : white;
  }
  return 0;
}

MYDLL_EXPORT int GrayToBinary(unsigned char* grey, unsigned char* packed, int width, int height) {
  if (!usable(grey, packed, width, height)) return -1;
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = grey + static_cast<std::size_t>(width) * y;
    unsigned char* out = packed + row * y;
    // The row is cleared first because only dark pixels set bits, which also leaves the padding
    // bits past width at 0.
    std::memset(out, 0, row);
    for (int x = 0; x < width; ++x)
      if (is_dark(in[x])) out[x >> 3] = static_cast<unsigned char>(out[x >> 3] | 0x80 >> (x & 7));
  }
  return 0;
}

MYDLL_EXPORT int AreaOpen(unsigned char* grey, unsigned char* out, int width, int height, int min_area,
                          int window_width, int window_height) {
  if (!usable(grey, out, width, height) || window_width < 1 || window_height < 1) return -1;
  // Half the window each way; windows are kept to a sensible size.
  const int rx = std::min(window_width, 15) / 2, ry = std::min(window_height, 15) / 2;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  try {
    // Reads always come from grey and writes go to this copy, which is copied out last; that is
    // why grey and out may alias.
    std::vector<unsigned char> result(grey, grey + count);
    std::vector<unsigned char> seen(count, 0);
    std::vector<std::size_t> component, stack;
    for (std::size_t start = 0; start < count; ++start) {
      if (seen[start] || !is_dark(grey[start])) continue;
      // Collect the component of `start`.
      component.clear();
      // An explicit stack keeps a tile-sized component off the call stack. Seen is set on push, so
      // each dark pixel is visited once.
      stack.assign(1, start);
      seen[start] = 1;
      while (!stack.empty()) {
        const std::size_t p = stack.back();
        stack.pop_back();
        component.push_back(p);
        const int px = static_cast<int>(p % width), py = static_cast<int>(p / width);
        for (int y = std::max(0, py - ry); y <= std::min(height - 1, py + ry); ++y)
          for (int x = std::max(0, px - rx); x <= std::min(width - 1, px + rx); ++x) {
            const std::size_t q = static_cast<std::size_t>(y) * width + x;
            if (!seen[q] && is_dark(grey[q])) {
              seen[q] = 1;
              stack.push_back(q);
            }
          }
      }
      // A min_area of 1 or less keeps every component.
      if (static_cast<long long>(component.size()) < min_area)
        for (std::size_t p : component) result[p] = white;
    }
    std::memcpy(out, result.data(), count);
  } catch (const std::bad_alloc&) {
    // Returns before the final memcpy, so out is left as it was.
    return -1;
  }
  return 0;
}

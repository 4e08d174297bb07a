#include "tools/convert/pcx_mono.h"

#include "common/image_limits.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kHeaderSize = 128;

unsigned u16le(const std::string& d, std::size_t at) {
  return static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8;
}

}  // namespace

bool pcx_mono_to_pbm(const std::string& data, std::string& pbm, double* xdpi, double* ydpi) {
  if (data.size() < kHeaderSize || static_cast<unsigned char>(data[0]) != 0x0A) return false;
  const unsigned encoding = static_cast<unsigned char>(data[2]);
  const unsigned bits = static_cast<unsigned char>(data[3]);
  const unsigned planes = static_cast<unsigned char>(data[65]);
  if (bits != 1 || planes != 1 || encoding > 1) return false;
  const unsigned xmin = u16le(data, 4), ymin = u16le(data, 6), xmax = u16le(data, 8), ymax = u16le(data, 10);
  if (xmax < xmin || ymax < ymin) return false;
  const std::size_t width = std::size_t(xmax) - xmin + 1;
  const std::size_t height = std::size_t(ymax) - ymin + 1;
  const std::size_t line = u16le(data, 66);  // bytes per stored row
  const std::size_t row_bytes = (width + 7) / 8;
  if (width > kImageMaxSide || height > kImageMaxSide || line < row_bytes) return false;
  *xdpi = u16le(data, 12);
  *ydpi = u16le(data, 14);

  const std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  pbm.assign(head);
  pbm.reserve(head.size() + row_bytes * height);
  std::string row(line, '\0');
  std::size_t at = kHeaderSize;
  for (std::size_t y = 0; y < height; ++y) {
    // Run-length coding: a byte with its two high bits set repeats the next
    // byte (its low six bits) times; runs may cross rows.
    for (std::size_t x = 0; x < line;) {
      if (at >= data.size()) return false;
      unsigned char b = static_cast<unsigned char>(data[at++]);
      std::size_t count = 1;
      if (encoding == 1 && (b & 0xC0) == 0xC0) {
        count = b & 0x3F;
        if (at >= data.size()) return false;
        b = static_cast<unsigned char>(data[at++]);
      }
      for (; count > 0 && x < line; --count) row[x++] = static_cast<char>(b);
    }
    // PBM's 1 is black: the bits are flipped. Bits past the width are
    // padding either way.
    for (std::size_t i = 0; i < row_bytes; ++i) pbm.push_back(static_cast<char>(~row[i]));
  }
  return true;
}

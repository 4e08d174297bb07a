// Orientation of stored rasters: the upright placement matrix and the
// EXIF orientation entry.
#include "pdfwriter/image/orientation.h"

#include <cstdint>
#include <cstring>

int orientation_normalise(int orientation) { return orientation >= 1 && orientation <= 8 ? orientation : 1; }

bool orientation_swaps_axes(int orientation) { return orientation_normalise(orientation) >= 5; }

void orientation_matrix(int orientation, float width, float height, float m[6]) {
  // Stored point (s, t), t counted from the bottom row, goes to the upright
  // point (a s + c t + e, b s + d t + f).
  const float w = width, h = height;
  float table[8][6] = {
      {1, 0, 0, 1, 0, 0},    // 1: first row at the top, first column at the left
      {-1, 0, 0, 1, w, 0},   // 2: mirrored left to right
      {-1, 0, 0, -1, w, h},  // 3: turned half round
      {1, 0, 0, -1, 0, h},   // 4: mirrored top to bottom
      {0, -1, -1, 0, h, w},  // 5: first row at the left, first column at the top
      {0, -1, 1, 0, 0, w},   // 6: first row at the right, first column at the top
      {0, 1, 1, 0, 0, 0},    // 7: first row at the right, first column at the bottom
      {0, 1, -1, 0, h, 0},   // 8: first row at the left, first column at the bottom
  };
  std::memcpy(m, table[orientation_normalise(orientation) - 1], 6 * sizeof(float));
}

namespace {

struct TiffBytes {
  const unsigned char* p;
  size_t n;
  bool big_endian;
  bool u16(size_t at, unsigned* v) const {
    if (at > n || n - at < 2) return false;
    *v = big_endian ? (p[at] << 8 | p[at + 1]) : (p[at] | p[at + 1] << 8);
    return true;
  }
  bool u32(size_t at, uint32_t* v) const {
    unsigned a = 0, b = 0;
    if (!u16(at, &a) || !u16(at + 2, &b)) return false;
    *v = big_endian ? (uint32_t(a) << 16 | b) : (uint32_t(b) << 16 | a);
    return true;
  }
};

}  // namespace

int exif_orientation(const unsigned char* data, size_t size) {
  if (!data || size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  TiffBytes t{data + 6, size - 6, false};
  if (std::memcmp(t.p, "MM\0*", 4) == 0)
    t.big_endian = true;
  else if (std::memcmp(t.p, "II*\0", 4) != 0)
    return 1;
  uint32_t ifd = 0;
  unsigned count = 0;
  if (!t.u32(4, &ifd) || !t.u16(ifd, &count)) return 1;
  for (unsigned i = 0; i < count; ++i) {
    const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
    unsigned tag = 0, type = 0, value = 0;
    if (!t.u16(entry, &tag) || !t.u16(entry + 2, &type)) return 1;
    if (tag != 0x0112) continue;
    // A SHORT; its value sits in the first two bytes of the value field.
    if (type != 3 || !t.u16(entry + 8, &value)) return 1;
    return orientation_normalise(static_cast<int>(value));
  }
  return 1;
}

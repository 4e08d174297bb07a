// Helpers of the image preparation tests: temporary directories, child
// processes, bilevel pages drawn in memory, BMP files written byte by byte,
// and a skew measure.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

namespace prepare_test {

using test_support::read_file;
using test_support::run;
using test_support::TempDir;
using test_support::write_file;

// A bilevel page: true is black; row 0 is the top.
struct Page {
  int width = 0, height = 0;
  std::vector<uint8_t> black;
  Page(int w, int h) : width(w), height(h), black(static_cast<size_t>(w) * h, 0) {}
  bool at(int x, int y) const { return black[static_cast<size_t>(y) * width + x] != 0; }
  void set(int x, int y, bool b) {
    if (x >= 0 && y >= 0 && x < width && y < height) black[static_cast<size_t>(y) * width + x] = b;
  }
  void fill(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) set(x, y, true);
  }
  long count(int x0, int y0, int w, int h) const {
    long n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += (x >= 0 && y >= 0 && x < width && y < height && at(x, y));
    return n;
  }
};

// Long bars like lines of text (1300 x 18 pixels, 60 apart), turned by
// degrees about the page centre.
inline Page bars_page(int width, int height, double degrees) {
  Page page(width, height);
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const double cx = width / 2.0, cy = height / 2.0;
  const int left = (width - 1300) / 2;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The unturned position of this pixel.
      double ux = c * (x - cx) + s * (y - cy) + cx, uy = -s * (x - cx) + c * (y - cy) + cy;
      int ix = static_cast<int>(std::floor(ux)), iy = static_cast<int>(std::floor(uy));
      bool in_bar = ix >= left && ix < left + 1300 && iy >= 400 && iy < height - 400 && (iy - 400) % 60 < 18;
      page.set(x, y, in_bar);
    }
  return page;
}

// The skew of horizontal structure in degrees: the slope of the centre of
// the black pixels of each column, over the middle columns.
inline double skew_degrees(const Page& page) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (int x = page.width / 2 - 450; x < page.width / 2 + 450; ++x) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < page.height; ++y)
      if (page.at(x, y)) {
        sum += y;
        ++count;
      }
    if (count == 0) continue;
    double centre = sum / count;
    sx += x;
    sy += centre;
    sxx += double(x) * x;
    sxy += x * centre;
    ++n;
  }
  if (n < 2) return 90;
  double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return std::atan(slope) * 180.0 / M_PI;
}

inline void put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A 1-bit BMP of page: with black_first the colour table is black, white
// (bit 0 = black); else white, black. Resolution in pixels per metre.
inline std::string bmp1_bytes(const Page& page, bool black_first, uint32_t ppm = 11811) {
  const uint32_t row = ((page.width + 31) / 32) * 4;
  const uint32_t pixels = row * page.height;
  std::string s = "BM";
  put32(s, 14 + 40 + 8 + pixels);
  put32(s, 0);
  put32(s, 14 + 40 + 8);
  put32(s, 40);
  put32(s, page.width);
  put32(s, page.height);
  put16(s, 1);
  put16(s, 1);
  put32(s, 0);
  put32(s, pixels);
  put32(s, ppm);
  put32(s, ppm);
  put32(s, 2);
  put32(s, 0);
  const uint32_t black = 0x000000, white = 0xFFFFFF;
  put32(s, black_first ? black : white);
  put32(s, black_first ? white : black);
  for (int y = page.height - 1; y >= 0; --y) {
    std::string r(row, '\0');
    for (int x = 0; x < page.width; ++x) {
      bool bit = page.at(x, y) != black_first;  // bit set = second colour
      if (bit) r[x / 8] = char(uint8_t(r[x / 8]) | (0x80 >> (x % 8)));
    }
    s += r;
  }
  return s;
}

// An enhanced metafile whose frame is width x height hundredths of a
// millimetre at a reference device of 10 pixels per millimetre, with one
// black rectangle (device pixels).
inline std::string emf_bytes(int width, int height, int l, int t, int r, int b, bool signature = true) {
  std::string records;
  put32(records, 37);  // SELECTOBJECT: the stock black brush
  put32(records, 12);
  put32(records, 0x80000004);
  put32(records, 43);  // RECTANGLE
  put32(records, 24);
  for (int v : {l, t, r, b}) put32(records, uint32_t(v));
  put32(records, 14);  // EOF
  put32(records, 20);
  put32(records, 0);
  put32(records, 16);
  put32(records, 20);
  std::string s;
  put32(s, 1);
  put32(s, 108);
  for (int v : {0, 0, width / 10, height / 10}) put32(s, uint32_t(v));  // bounds
  for (int v : {0, 0, width, height}) put32(s, uint32_t(v));            // frame
  s += signature ? " EMF" : "XEMF";
  put32(s, 0x10000);
  put32(s, uint32_t(108 + records.size()));
  put32(s, 4);
  put16(s, 1);
  put16(s, 0);
  put32(s, 0);
  put32(s, 0);
  put32(s, 0);
  for (int v : {1000, 1000, 100, 100}) put32(s, uint32_t(v));  // device pixels and millimetres
  put32(s, 0);
  put32(s, 0);
  put32(s, 0);
  put32(s, 100000);
  put32(s, 100000);
  return s + records;
}

// A placeable Windows metafile of width x height units at units_per_inch
// with one black rectangle.
inline std::string wmf_bytes(int width, int height, int l, int t, int r, int b, int units_per_inch = 1440) {
  std::string s;
  put32(s, 0x9AC6CDD7);
  put16(s, 0);
  for (int v : {0, 0, width, height}) put16(s, uint32_t(v));
  put16(s, uint32_t(units_per_inch));
  put32(s, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(s[i]) | (uint8_t(s[i + 1]) << 8));
  put16(s, sum);
  std::string records;
  put32(records, 7);  // CREATEBRUSHINDIRECT: solid black
  put16(records, 0x02FC);
  put16(records, 0);
  put32(records, 0);
  put16(records, 0);
  put32(records, 4);  // SELECTOBJECT 0
  put16(records, 0x012D);
  put16(records, 0);
  put32(records, 7);  // RECTANGLE: bottom, right, top, left
  put16(records, 0x041B);
  for (int v : {b, r, t, l}) put16(records, uint32_t(v));
  put32(records, 3);  // EOF
  put16(records, 0);
  put16(s, 1);
  put16(s, 9);
  put16(s, 0x300);
  put32(s, uint32_t((18 + records.size()) / 2));
  put16(s, 1);
  put32(s, 7);
  put16(s, 0);
  return s + records;
}

}  // namespace prepare_test

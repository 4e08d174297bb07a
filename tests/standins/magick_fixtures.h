// Raster fixtures for the stand-in tests, made and read back with Magick++.
#pragma once

#include <Magick++.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace standins_test {

constexpr int W = 48, H = 32;
using Rgb = std::array<uint8_t, 3>;

inline const Rgb colours[] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {255, 255, 255}, {255, 255, 0}, {0, 0, 0}};

// A pattern of 8-pixel blocks plus a diagonal, so a flipped or shifted image shows.
inline int pattern_index(int x, int y, int count) { return ((x / 8) + 2 * (y / 8) + (x > y ? 1 : 0)) % count; }

inline std::vector<Rgb> pattern(int count) {
  std::vector<Rgb> px;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      px.push_back(count == 2 ? colours[pattern_index(x, y, 2) ? 3 : 5] : colours[pattern_index(x, y, count)]);
  return px;
}

inline Magick::Image magick_image(const std::vector<Rgb>& px, int w, int h) {
  return Magick::Image(w, h, "RGB", Magick::CharPixel, px.data());
}

inline std::vector<Rgb> read_pixels(const std::string& path, int* w = nullptr, int* h = nullptr) {
  Magick::Image img;
  img.read(path);
  const int iw = static_cast<int>(img.columns()), ih = static_cast<int>(img.rows());
  if (w) *w = iw;
  if (h) *h = ih;
  std::vector<Rgb> px(static_cast<std::size_t>(iw) * ih);
  img.write(0, 0, iw, ih, "RGB", Magick::CharPixel, px.data());
  return px;
}

// Mean absolute difference per channel, or 255 when the sizes differ.
inline double pixel_difference(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int c = 0; c < 3; ++c) sum += std::abs(int(a[i][c]) - int(b[i][c]));
  return sum / (3.0 * a.size());
}

}  // namespace standins_test

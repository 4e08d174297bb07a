// Small single-page TIFF files with known pixels, written through libtiff.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace test_support {

struct TiffFixture {
  uint32_t width = 16;
  uint32_t height = 8;
  uint16_t bits = 1;         // bits per sample: 1 (bilevel) or 8 (grey)
  uint16_t photometric = 0;  // PHOTOMETRIC_* (0: white is 0)
  uint16_t compression = 1;  // COMPRESSION_* (1: none)
  float xres = 0, yres = 0;  // pixels per inch; 0 = no resolution tags
  // Fills row y (the bytes of one row, all 0 before); unset: every row 0.
  std::function<void(uint32_t y, uint8_t* row, size_t bytes)> fill;
};

// Writes the fixture as one strip; false on error.
bool tiff_fixture_write(const std::string& path, const TiffFixture& fixture);

// A repeatable stream of pseudo-random bytes (a linear congruential
// generator, its bits 16 to 23), for noise no compression shrinks.
struct NoiseBytes {
  uint32_t state;
  explicit NoiseBytes(uint32_t seed) : state(seed) {}
  uint8_t next() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  }
};

}  // namespace test_support

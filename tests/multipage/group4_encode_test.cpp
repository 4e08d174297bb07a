// Group 4 coding from runs, decoded again by libtiff.
#include "engine/input/group4_encode.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

// Pixels of a row given as runs (1 = black), after the optional inversion.
std::vector<uint8_t> pixels_of(const std::vector<uint32_t>& runs, uint32_t width, bool invert) {
  // Runs alternate white and black, starting with white: an even index gives white (0), an odd one
  // black (1), and invert flips each pixel. Pixels beyond width are dropped, so runs {3, 5} at
  // width 10 give 0 0 0 1 1 1 1 1 and then two padding pixels.
  std::vector<uint8_t> row;
  for (size_t i = 0; i < runs.size(); ++i)
    for (uint32_t k = 0; k < runs[i] && row.size() < width; ++k) row.push_back(static_cast<uint8_t>((i & 1) ^ invert));
  while (row.size() < width) row.push_back(invert ? 1 : 0);
  return row;
}

// Codes the rows, stores them as a Group 4 TIFF and decodes it with libtiff.
std::vector<std::vector<uint8_t>> round_trip(const std::vector<std::vector<uint32_t>>& rows, uint32_t width,
                                             bool invert, uint16_t fill_order = FILLORDER_MSB2LSB) {
  Group4Encoder enc;
  group4_begin(&enc, width);
  for (const auto& r : rows) group4_row(&enc, r.data(), r.size(), invert);
  group4_end(&enc);
  if (fill_order == FILLORDER_LSB2MSB) {
    for (uint8_t& b : enc.out) {
      uint8_t r = 0;
      for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
      b = r;
    }
  }
  test_support::TempDir temp("group4");
  std::string path = temp.file("page.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.size()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // Min-is-white makes a decoded 1 black, the same meaning pixels_of gives.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, fill_order);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows.size()));
  // The encoder's bytes go in raw as the only strip, so libtiff's decoding checks exactly what
  // group4_row wrote.
  TIFFWriteRawStrip(tif, 0, enc.out.data(), static_cast<tmsize_t>(enc.out.size()));
  TIFFClose(tif);

  std::vector<std::vector<uint8_t>> decoded;
  tif = TIFFOpen(path.c_str(), "r");
  std::vector<uint8_t> packed(static_cast<size_t>(TIFFScanlineSize(tif)));
  for (uint32_t y = 0; y < rows.size(); ++y) {
    // A failed read stops early, and the shorter result then fails the comparison in the test.
    if (TIFFReadScanline(tif, packed.data(), y, 0) < 0) break;
    std::vector<uint8_t> row;
    // Bit 7 of each packed byte is the leftmost of its eight pixels.
    for (uint32_t x = 0; x < width; ++x) row.push_back(static_cast<uint8_t>((packed[x / 8] >> (7 - x % 8)) & 1));
    decoded.push_back(row);
  }
  TIFFClose(tif);
  return decoded;
}

TEST(Group4EncodeTest, RowsDecodeToTheirPixels) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  std::mt19937 random(7);
  for (uint32_t width : {1u, 7u, 64u, 1728u, 6000u}) {
    std::vector<std::vector<uint32_t>> rows;
    // Fixed shapes: all white, all black, starting black, single pixels,
    // runs around every code boundary.
    rows.push_back({width});
    // A zero-length white run first makes the whole row black.
    rows.push_back({0, width});
    rows.push_back({0, 1, width > 1 ? width - 1 : 0});
    std::vector<uint32_t> alternate;
    for (uint32_t x = 0; x < width; ++x) alternate.push_back(1);
    rows.push_back(alternate);
    // Lengths on both sides of 64, 1728 and 2560, where the T.4 codes change from terminating to
    // make-up codes and from standard to extended make-up codes, and 5200, which needs more than
    // one 2560 code. Each is tried as a white run and as a black run.
    for (uint32_t run : {63u, 64u, 65u, 1727u, 1728u, 1729u, 1791u, 1792u, 2559u, 2560u, 2561u, 2623u, 2624u, 5200u}) {
      // Runs not shorter than the width are skipped, so that each row's runs add up to the width.
      if (run >= width) continue;
      rows.push_back({run, width - run});
      rows.push_back({0, run, width - run});
    }
    // Random rows, similar to and different from the row above.
    for (int i = 0; i < 200; ++i) {
      std::vector<uint32_t> r;
      uint32_t left = width;
      // Every third row has short, medium or long runs. A run may be 0, which only swaps the
      // colour.
      int scale = i % 3 == 0 ? 4 : (i % 3 == 1 ? 60 : 3000);
      while (left > 0) {
        uint32_t run = std::min<uint32_t>(left, static_cast<uint32_t>(random() % scale));
        r.push_back(run);
        left -= run;
      }
      rows.push_back(r);
      // Every fourth random row is repeated, so the next row is identical to the row above it.
      if (i % 4 == 0) rows.push_back(r);
    }
    // A short row is completed with white, a long one is cut.
    rows.push_back({width / 2});
    // The second run goes past the width and must be cut off.
    rows.push_back({width, width});

    for (bool invert : {false, true}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " invert " << invert);
      std::vector<std::vector<uint8_t>> expected;
      for (const auto& r : rows) expected.push_back(pixels_of(r, width, invert));
      EXPECT_EQ(round_trip(rows, width, invert), expected);
    }
  }
  // The bit order the page file declares.
  std::vector<std::vector<uint32_t>> rows = {{3, 5, 56}, {0, 64}, {10, 2, 52}};
  std::vector<std::vector<uint8_t>> expected;
  for (const auto& r : rows) expected.push_back(pixels_of(r, 64, false));
  EXPECT_EQ(round_trip(rows, 64, false, FILLORDER_LSB2MSB), expected);
}

}  // namespace

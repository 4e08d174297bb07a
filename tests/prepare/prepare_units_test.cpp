// Packed bitmaps, cleaning through the outside libraries and metafile
// drawing, called directly (the libraries lie beside this test program).
#include "engine/prepare/bitmap.h"
#include "engine/prepare/cleaning.h"
#include "engine/prepare/metafile_render.h"
#include "tests/prepare/prepare_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace prepare_test;

namespace {

// The page of a normalised 1-bit bitmap (bit 1 = black).
Page page_of(Bitmap& bitmap) {
  // Rows are stored bottom-up, so page row y is bitmap row height-1-y, and bit 7 of each byte is
  // the leftmost pixel: x = 9 is bit 6 of byte 1.
  Page page(bitmap.width, bitmap.height);
  const uint8_t* pixels = bitmap_pixels(bitmap);
  for (int y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = pixels + bitmap.row_bytes * static_cast<size_t>(bitmap.height - 1 - y);
    for (int x = 0; x < bitmap.width; ++x) page.set(x, y, (row[x / 8] >> (7 - x % 8)) & 1);
  }
  return page;
}

// Every call overwrites the same in.bmp; a failed load is reported but the bitmap is still
// returned.
Bitmap load_bytes(const TempDir& dir, const std::string& bytes) {
  write_file(dir.file("in.bmp"), bytes);
  Bitmap bitmap;
  EXPECT_TRUE(bitmap_load(&bitmap, dir.file("in.bmp")));
  return bitmap;
}

// The colour of pixel (x, y) of a 24-bit bitmap (row 0 the top) as 0xRRGGBB.
uint32_t rgb_at(Bitmap& bitmap, int x, int y) {
  // Rows are bottom-up here too, and each pixel's bytes run blue, green, red, so p[2] is the red
  // byte.
  const uint8_t* p = bitmap_pixels(bitmap) + bitmap.row_bytes * static_cast<size_t>(bitmap.height - 1 - y) + 3 * x;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

}  // namespace

// A width of 37 pads each 1-bit row to whole 32-bit words: ((37 + 31) / 32) * 4 = 8 bytes.
TEST(Bitmap, LoadsSavesAndKeepsResolution) {
  TempDir dir;
  Page page(37, 5);
  page.fill(3, 1, 10, 2);
  std::string bytes = bmp1_bytes(page, false, 7874);
  Bitmap bitmap = load_bytes(dir, bytes);
  EXPECT_EQ(bitmap.width, 37);
  EXPECT_EQ(bitmap.height, 5);
  EXPECT_EQ(bitmap.bits_per_pixel, 1);
  EXPECT_EQ(bitmap.row_bytes, 8u);
  EXPECT_EQ(bitmap_colour_count(bitmap), 2);
  EXPECT_EQ(page_of(bitmap).black, page.black);
  // Saving must give back the loaded file byte for byte.
  ASSERT_TRUE(bitmap_save(bitmap, dir.file("out.bmp")));
  // The same file comes back: header, resolution (200 dpi), table and rows.
  EXPECT_EQ(read_file(dir.file("out.bmp")), bytes);
}

TEST(Bitmap, MissingResolutionStaysMissing) {
  TempDir dir;
  // A resolution of 0 pixels per metre must be saved as 0, not replaced by some default.
  const std::string bytes = bmp1_bytes(Page(8, 8), false, 0);
  Bitmap bitmap = load_bytes(dir, bytes);
  ASSERT_TRUE(bitmap_save(bitmap, dir.file("out.bmp")));
  EXPECT_EQ(read_file(dir.file("out.bmp")), bytes);
}

TEST(Bitmap, DamagedFilesAreRefused) {
  TempDir dir;
  const std::string good = bmp1_bytes(Page(16, 4), false);
  // patched copies the good file and writes value little-endian over bytes at offset at; the
  // offsets used are the header size (14), width (18), height (22), planes (26), bits per pixel
  // (28), compression (30) and colour count (46).
  auto patched = [&](size_t at, uint32_t value, int bytes) {
    std::string s = good;
    for (int i = 0; i < bytes; ++i) s[at + i] = char((value >> (8 * i)) & 0xFF);
    return s;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no signature", "XY" + good.substr(2)},
      {"rows cut short", good.substr(0, good.size() - 3)},
      {"zero width", patched(18, 0, 4)},
      {"top-down rows", patched(22, uint32_t(-4), 4)},
      {"huge height", patched(22, 0x7FFFFFFF, 4)},
      {"header larger than file", patched(14, 0x10000, 4)},
      {"odd header size", patched(14, 20, 4)},
      {"3 bits per pixel", patched(28, 3, 2)},
      {"run-length coded", patched(30, 1, 4)},
      {"too many colours", patched(46, 3, 4)},
      {"two planes", patched(26, 2, 2)},
  };
  for (const auto& c : cases) {
    write_file(dir.file("bad.bmp"), c.bytes);
    Bitmap bitmap;
    EXPECT_FALSE(bitmap_load(&bitmap, dir.file("bad.bmp"))) << c.what;
    // A refused file leaves no pixel data behind.
    EXPECT_TRUE(bitmap.packed.empty()) << c.what;
  }
  Bitmap missing;
  EXPECT_FALSE(bitmap_load(&missing, dir.file("none.bmp")));
}

// A 12-byte core header with 16-bit fields (3 x 2 pixels, one plane, 1 bit), a table of three-byte
// entries and two rows of 4 bytes; it loads, but saving refuses that header.
TEST(Bitmap, CoreHeaderLoadsButIsNotSaved) {
  TempDir dir;
  std::string s = "BM";
  put32(s, 14 + 12 + 6 + 8);
  put32(s, 0);
  put32(s, 14 + 12 + 6);
  put32(s, 12);
  put16(s, 3);
  put16(s, 2);
  put16(s, 1);
  put16(s, 1);
  s += std::string("\xFF\xFF\xFF\x00\x00\x00", 6);
  s += std::string("\x40\0\0\0\xA0\0\0\0", 8);
  Bitmap bitmap = load_bytes(dir, s);
  EXPECT_EQ(bitmap.header_size, 12u);
  EXPECT_EQ(bitmap_colour_count(bitmap), 2);
  EXPECT_FALSE(bitmap_save(bitmap, dir.file("out.bmp")));
}

TEST(Cleaning, BlackThenWhiteTableIsInvertedSoBlackStaysBlack) {
  TempDir dir;
  Page page(50, 20);
  page.fill(5, 5, 20, 8);
  // After normalising, entry 0 is white and entry 1 black whichever order the file used, with the
  // bits flipped where needed so the drawn page stays the same.
  for (bool black_first : {true, false}) {
    Bitmap bitmap = load_bytes(dir, bmp1_bytes(page, black_first));
    ASSERT_TRUE(normalise_bilevel(bitmap));
    uint8_t rgb[3];
    ASSERT_TRUE(bitmap_colour_get(bitmap, 0, rgb));
    // A channel sum of 3 * 255 is white and 0 is black.
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255);
    ASSERT_TRUE(bitmap_colour_get(bitmap, 1, rgb));
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
    EXPECT_EQ(page_of(bitmap).black, page.black) << black_first;
  }
}

TEST(Cleaning, ColourBitmapsAreLeftAlone) {
  Bitmap bitmap;
  ASSERT_TRUE(bitmap_create_rgb(&bitmap, 40, 30, 24));
  memset(bitmap_pixels(bitmap), 0x55, bitmap.row_bytes * 30);
  const std::vector<uint8_t> before = bitmap.packed;
  EXPECT_FALSE(normalise_bilevel(bitmap));
  EXPECT_FALSE(despeckle(bitmap));
  EXPECT_FALSE(deskew(bitmap));
  EXPECT_EQ(bitmap.packed, before);
}

// 1700 x 2200 pixels: tiles of 600, 600 and 500 columns and five bands of
// 400 rows and one of 200. A speck in every tile goes, the blocks stay.
TEST(Cleaning, DespeckleCoversEveryTileAndKeepsBlocks) {
  // Every speck of one or four pixels must go and every 20 x 12 block must stay. A block is put 60
  // pixels to the left of its specks, or 20 pixels to the right when that would leave the page: x
  // = 10 puts it at 30.
  TempDir dir;
  Page page(1700, 2200);
  const int xs[] = {10, 700, 1690};
  const int ys[] = {20, 450, 850, 1250, 1650, 2150};
  for (int x : xs)
    for (int y : ys) {
      page.set(x, y, true);                                // one pixel
      page.fill(x + 3, y + 3, 2, 2);                       // four pixels
      page.fill(x - 60 < 0 ? x + 20 : x - 60, y, 20, 12);  // a block, kept
    }
  Page expected(page.width, page.height);
  for (int x : xs)
    for (int y : ys) expected.fill(x - 60 < 0 ? x + 20 : x - 60, y, 20, 12);
  Bitmap bitmap = load_bytes(dir, bmp1_bytes(page, false));
  ASSERT_TRUE(normalise_bilevel(bitmap));
  ASSERT_TRUE(despeckle(bitmap));
  EXPECT_EQ(page_of(bitmap).black, expected.black);
}

TEST(Cleaning, DeskewStraightensAPageTurnedThreeDegrees) {
  TempDir dir;
  Page page = bars_page(1700, 2200, 3.0);
  // The drawn page is first checked to measure 3 degrees, so the later bound of 0.3 degrees tests
  // the straightening and not the measure.
  ASSERT_NEAR(skew_degrees(page), 3.0, 0.2);
  Bitmap bitmap = load_bytes(dir, bmp1_bytes(page, true));
  ASSERT_TRUE(normalise_bilevel(bitmap));
  ASSERT_TRUE(deskew(bitmap));
  EXPECT_LT(std::fabs(skew_degrees(page_of(bitmap))), 0.3);
}
TEST(Metafiles, EmfTwiceAsHighAsWideGivesAThousandByTwoThousandBitmap) {
  TempDir dir;
  // Frame 5000 x 10000 (500 x 1000 device pixels); the rectangle covers the
  // top-left quarter.
  write_file(dir.file("a.emf"), emf_bytes(5000, 10000, 0, 0, 250, 500));
  // The bitmap comes out at twice the frame's device size each way, 500 x 1000 becoming 1000 x
  // 2000, so the 250 x 500 rectangle covers 500 x 1000 pixels; the four probes lie inside it,
  // right of it and below it.
  ASSERT_TRUE(render_emf(dir.file("a.emf"), dir.file("a.bmp")));
  Bitmap bitmap;
  ASSERT_TRUE(bitmap_load(&bitmap, dir.file("a.bmp")));
  EXPECT_EQ(bitmap.width, 1000);
  EXPECT_EQ(bitmap.height, 2000);
  EXPECT_EQ(bitmap.bits_per_pixel, 24);
  EXPECT_EQ(rgb_at(bitmap, 250, 500), 0x000000u);
  EXPECT_EQ(rgb_at(bitmap, 20, 980), 0x000000u);
  EXPECT_EQ(rgb_at(bitmap, 750, 500), 0xFFFFFFu);
  EXPECT_EQ(rgb_at(bitmap, 250, 1500), 0xFFFFFFu);
}

TEST(Metafiles, EmfWithoutSignatureOrSizeIsNotDrawn) {
  TempDir dir;
  write_file(dir.file("a.emf"), emf_bytes(5000, 10000, 0, 0, 250, 500, false));
  // A wrong signature, a zero frame width, a file cut at 100 bytes (shorter than the 108-byte
  // header) and a missing file are all refused, and no bitmap is written for any of them.
  EXPECT_FALSE(render_emf(dir.file("a.emf"), dir.file("a.bmp")));
  write_file(dir.file("b.emf"), emf_bytes(0, 10000, 0, 0, 250, 500));
  EXPECT_FALSE(render_emf(dir.file("b.emf"), dir.file("b.bmp")));
  write_file(dir.file("c.emf"), emf_bytes(5000, 10000, 0, 0, 250, 500).substr(0, 100));
  EXPECT_FALSE(render_emf(dir.file("c.emf"), dir.file("c.bmp")));
  EXPECT_FALSE(render_emf(dir.file("none.emf"), dir.file("d.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.bmp")));
}

TEST(Metafiles, PictureIsDrawnAtItsOwnSizeOnTheScreen) {
  TempDir dir;
  // 1 x 2 inches: 96 x 192 pixels; the rectangle covers the left half.
  write_file(dir.file("a.wmf"), wmf_bytes(1440, 2880, 0, 0, 720, 2880));
  // The rectangle ends at 720 of 1440 units, half the width, so pixel 20 is black and pixel 75
  // white.
  ASSERT_TRUE(render_picture(dir.file("a.wmf"), dir.file("a.bmp")));
  Bitmap bitmap;
  ASSERT_TRUE(bitmap_load(&bitmap, dir.file("a.bmp")));
  EXPECT_EQ(bitmap.width, 96);
  EXPECT_EQ(bitmap.height, 192);
  EXPECT_EQ(rgb_at(bitmap, 20, 100), 0x000000u);
  EXPECT_EQ(rgb_at(bitmap, 75, 100), 0xFFFFFFu);
  // Plain text is refused as a picture.
  write_file(dir.file("bad.wmf"), "not a picture at all");
  EXPECT_FALSE(render_picture(dir.file("bad.wmf"), dir.file("bad.bmp")));
}

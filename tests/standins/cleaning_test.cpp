// The cleaning libraries, loaded as the engine loads them: libcorrect.so
// (Corrent) and libMyDll.so (BinaryToGray, AreaOpen, GrayToBinary).
#include "tools/correct/correct.h"
#include "tools/mydll/mydll.h"

#include <allheaders.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

void* load(const char* path) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(lib, nullptr) << dlerror();
  return lib;
}

// A page of text lines: "words" of black strokes and gaps, at about 200 dpi.
PIX* text_page(int width, int height) {
  PIX* pix = pixCreate(width, height, 1);
  std::mt19937 rng(7);
  // Lines are 44 pixels apart inside 80-pixel top and bottom margins. Each word is 30..119 pixels
  // wide, and a word that would cross the 100-pixel right margin ends its line.
  for (int y = 80; y + 30 < height - 80; y += 44) {
    int x = 100;
    while (true) {
      const int word = 30 + static_cast<int>(rng() % 90);
      if (x + word > width - 100) break;
      // Strokes are 5 pixels wide and start every 9 pixels. Each is 19..26 pixels tall and stands
      // on a 3-pixel baseline at y + 24.
      for (int sx = x; sx < x + word; sx += 9)
        pixRasterop(pix, sx, y, 5, 26 - static_cast<int>(rng() % 8), PIX_SET, nullptr, 0, 0);
      pixRasterop(pix, x, y + 24, word, 3, PIX_SET, nullptr, 0, 0);
      x += word + 18;
    }
  }
  return pix;
}

// Rows are padded to whole 16-bit words: width 1300 gives (1300 + 15) / 16 * 2 = 164 bytes, and
// width 100 gives 14.
std::size_t corrent_row(int width) { return (static_cast<std::size_t>(width) + 15) / 16 * 2; }

// Packs a 1 bpp image into Corrent's rows, bottom row first, black = `black`.
std::vector<unsigned char> to_buffer(PIX* pix, int black) {
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  std::vector<unsigned char> buf(corrent_row(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      l_uint32 v = 0;
      pixGetPixel(pix, x, y, &v);
      // Leptonica's top row lands in the last buffer row. With black = 0, ink becomes 0 bits and
      // paper becomes 1 bits, while padding bits stay 0.
      if ((v == 1) == (black == 1))
        buf[corrent_row(w) * (h - 1 - y) + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
  return buf;
}

// Reverses to_buffer for the same black value, so a round trip restores the image.
PIX* from_buffer(const std::vector<unsigned char>& buf, int w, int h, int black) {
  PIX* pix = pixCreate(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool bit = buf[corrent_row(w) * (h - 1 - y) + x / 8] & (0x80 >> (x % 8));
      if (bit == (black == 1)) pixSetPixel(pix, x, y, 1);
    }
  return pix;
}

TEST(Corrent, StraightensAPageRotatedByThreeDegrees) {
  void* lib = load(CORRECT_PATH);
  ASSERT_NE(lib, nullptr);
  auto corrent = reinterpret_cast<CorrentFn>(dlsym(lib, "Corrent"));
  ASSERT_NE(corrent, nullptr);

  const int w = 1300, h = 1700;
  PIX* page = text_page(w, h);
  // The white fill keeps the corners that rotate in free of ink; the angle is in radians.
  PIX* skewed = pixRotate(page, 3.0f * 3.14159265f / 180.0f, L_ROTATE_SHEAR, L_BRING_IN_WHITE, 0, 0);
  l_int32 ink = 0;
  pixCountPixels(skewed, &ink, nullptr);
  for (int black : {1, 0}) {
    SCOPED_TRACE(black);
    auto buf = to_buffer(skewed, black);
    // Corrent rewrites the buffer in place. Here 1 means it turned the page, 0 means it left the
    // page as it was, and -1 means bad arguments.
    ASSERT_EQ(corrent(w, h, buf.data(), black), 1);
    PIX* result = from_buffer(buf, w, h, black);
    // The angle starts at 99 so that a result left unset fails the check below.
    l_float32 angle = 99, confidence = 0;
    ASSERT_EQ(pixFindSkew(result, &angle, &confidence), 0);
    EXPECT_LT(std::fabs(angle), 0.3f);
    EXPECT_GT(confidence, 3.0f);
    l_int32 kept = 0;
    pixCountPixels(result, &kept, nullptr);
    // The corrected page must keep its ink count within 5 percent of the skewed page's count.
    EXPECT_NEAR(kept, ink, ink * 0.05);
    pixDestroy(&result);
  }

  // A straight page, a blank page and bad arguments are left alone.
  auto straight = to_buffer(page, 1);
  // The copy shows that a 0 return also leaves the buffer untouched.
  const auto before = straight;
  EXPECT_EQ(corrent(w, h, straight.data(), 1), 0);
  EXPECT_EQ(straight, before);
  std::vector<unsigned char> blank(corrent_row(100) * 80, 0);
  EXPECT_EQ(corrent(100, 80, blank.data(), 1), 0);
  EXPECT_EQ(blank, std::vector<unsigned char>(blank.size(), 0));
  EXPECT_EQ(corrent(0, 80, blank.data(), 1), -1);
  EXPECT_EQ(corrent(100, 80, nullptr, 1), -1);

  pixDestroy(&skewed);
  pixDestroy(&page);
  dlclose(lib);
}

// SetUp loads the library afresh for each test, and its ASSERTs stop the test before the body if
// any symbol is missing. TearDown closes the library only if it was opened.
class MyDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = load(MYDLL_PATH);
    ASSERT_NE(lib_, nullptr);
    to_grey_ = reinterpret_cast<BinaryToGrayFn>(dlsym(lib_, "BinaryToGray"));
    area_open_ = reinterpret_cast<AreaOpenFn>(dlsym(lib_, "AreaOpen"));
    to_binary_ = reinterpret_cast<GrayToBinaryFn>(dlsym(lib_, "GrayToBinary"));
    ASSERT_TRUE(to_grey_ && area_open_ && to_binary_);
  }
  void TearDown() override {
    if (lib_) dlclose(lib_);
  }
  void* lib_ = nullptr;
  BinaryToGrayFn to_grey_ = nullptr;
  AreaOpenFn area_open_ = nullptr;
  GrayToBinaryFn to_binary_ = nullptr;
};

// A packed tile as the engine builds it: rows of (w + 7) / 8 bytes, 1 = black.
struct Tile {
  int w, h;
  std::vector<unsigned char> bits;
  // Rows are (width + 7) / 8 bytes with no further padding, unlike Corrent's rows. Width 13 gives
  // 2 bytes and 3 unused bits per row.
  Tile(int width, int height) : w(width), h(height), bits(static_cast<std::size_t>((width + 7) / 8) * height) {}
  // The leftmost pixel of each byte is its high bit, so x = 10 sets 0x20 in byte 1 of its row.
  void set(int x, int y) { bits[(w + 7) / 8 * y + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8)); }
  bool get(int x, int y) const { return bits[(w + 7) / 8 * y + x / 8] & (0x80 >> (x % 8)); }
  void fill(int x0, int y0, int cw, int ch) {
    for (int y = y0; y < y0 + ch; ++y)
      for (int x = x0; x < x0 + cw; ++x) set(x, y);
  }
};

TEST_F(MyDllTest, GreyRoundTripKeepsEveryPixel) {
  Tile tile(13, 5);  // a width that does not fill its last byte
  std::mt19937 rng(3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x)
      if (rng() % 2) tile.set(x, y);
  std::vector<unsigned char> grey(13 * 5);
  ASSERT_EQ(to_grey_(tile.bits.data(), grey.data(), 13, 5), 0);
  EXPECT_EQ(grey[0], tile.get(0, 0) ? 0 : 255);
  Tile back(13, 5);
  ASSERT_EQ(to_binary_(grey.data(), back.bits.data(), 13, 5), 0);
  // The unused bits at the end of each row must come back zero as well.
  EXPECT_EQ(back.bits, tile.bits);
}

TEST_F(MyDllTest, AreaOpenRemovesSpecksAndKeepsText) {
  const int w = 500, h = 200;  // the size of a last tile of a page
  Tile tile(w, h);
  // "Text": letter-like strokes, an i-dot of 3 x 3 and a thin diagonal line.
  for (int x = 40; x < 400; x += 14) tile.fill(x, 60, 3, 24), tile.fill(x, 60, 9, 3);
  tile.fill(200, 40, 3, 3);
  // These eight pixels touch only at their corners, so keeping them means AreaOpen joins diagonal
  // neighbours into one component.
  for (int i = 0; i < 8; ++i) tile.set(300 + i, 150 + i);
  const Tile text = tile;
  // Specks: single pixels, pairs (one diagonal) and a 2 x 2 block.
  std::mt19937 rng(11);
  for (int i = 0; i < 60; ++i) {
    // Specks fall in rows 100..139, clear of every text stroke and of the tile edges.
    const int x = 2 + static_cast<int>(rng() % (w - 4)), y = 100 + static_cast<int>(rng() % 40);
    tile.set(x, y);
  }
  tile.set(450, 20), tile.set(451, 21);
  tile.fill(460, 20, 2, 2);
  tile.set(470, 20), tile.set(470, 21);

  std::vector<unsigned char> grey(w * h), opened(w * h);
  ASSERT_EQ(to_grey_(tile.bits.data(), grey.data(), w, h), 0);
  // An area of 5 lies above the 2 x 2 block's 4 pixels and below the 9-pixel i-dot.
  ASSERT_EQ(area_open_(grey.data(), opened.data(), w, h, 5, 3, 3), 0);
  Tile result(w, h);
  ASSERT_EQ(to_binary_(opened.data(), result.bits.data(), w, h), 0);
  EXPECT_EQ(result.bits, text.bits);

  // Components of exactly the area stay; the same buffer may be in and out.
  std::vector<unsigned char> g(10 * 10, 255);
  for (int i = 0; i < 5; ++i) g[10 * 2 + i] = 0;  // 5 pixels in a row
  g[10 * 7 + 7] = 0;
  ASSERT_EQ(area_open_(g.data(), g.data(), 10, 10, 5, 3, 3), 0);
  EXPECT_EQ(g[10 * 2 + 4], 0);
  EXPECT_EQ(g[10 * 7 + 7], 255);
}

// Each call breaks one argument: a null source, a zero width, a negative height, a zero sixth
// argument to AreaOpen, or a 2^20 by 2^20 size.
TEST_F(MyDllTest, BadArgumentsAreRefused) {
  std::vector<unsigned char> a(16), b(16);
  EXPECT_EQ(to_grey_(nullptr, b.data(), 4, 4), -1);
  EXPECT_EQ(to_binary_(a.data(), b.data(), 0, 4), -1);
  EXPECT_EQ(area_open_(a.data(), b.data(), 4, -1, 5, 3, 3), -1);
  EXPECT_EQ(area_open_(a.data(), b.data(), 4, 4, 5, 0, 3), -1);
  EXPECT_EQ(to_grey_(a.data(), b.data(), 1 << 20, 1 << 20), -1);
}

}  // namespace

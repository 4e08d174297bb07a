// The run decoder against libtiff's own decoding of the same fax pages:
// ImageMagick makes the pages, tiffcp and libtiff recode them (Group 3 one-
// and two-dimensional, fill bits, fill order 2, several strips, Modified
// Huffman, min-is-black), and every row's runs must give libtiff's pixels.
#include "engine/input/fax_runs.h"
#include "engine/input/group4_encode.h"
#include "engine/input/split_tiff.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include <tiffio.h>

#include <memory>
#include <random>

namespace {

using test_support::TempDir;

struct TiffClose {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

// The changing elements of a row of pixels: where the colour differs from
// the pixel before (the one before the first counts as white).
using Changes = std::vector<uint32_t>;

// The first page's rows as libtiff decodes them, as changing elements (a
// decoded bit 1 is black), and their black pixel count.
std::vector<Changes> libtiff_rows(TIFF* tif, uint64_t* black) {
  uint32_t width = 0, length = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  std::vector<uint8_t> packed(static_cast<size_t>(TIFFScanlineSize(tif)));
  std::vector<Changes> rows;
  *black = 0;
  for (uint32_t y = 0; y < length; ++y) {
    if (TIFFReadScanline(tif, packed.data(), y, 0) < 0) break;
    Changes row;
    int colour = 0;
    for (uint32_t x = 0; x < width; ++x) {
      int pixel = (packed[x / 8] >> (7 - x % 8)) & 1;
      *black += static_cast<uint64_t>(pixel);
      if (pixel != colour) {
        row.push_back(x);
        colour = pixel;
      }
    }
    rows.push_back(row);
  }
  return rows;
}

struct Decoded {
  bool ok = true;
  std::vector<Changes> rows;
  uint64_t black = 0;    // from fax_runs_black
  uint64_t counted = 0;  // black pixels of the rows' runs
};

bool row_take(const uint32_t* runs, size_t count, void* context) {
  auto* decoded = static_cast<Decoded*>(context);
  Changes row;
  uint32_t x = 0;
  for (size_t i = 0; i < count; ++i) {
    if (runs[i] == 0) continue;
    int colour = static_cast<int>(i & 1);
    if (colour != static_cast<int>(row.size() & 1)) row.push_back(x);
    if (colour) decoded->counted += runs[i];
    x += runs[i];
  }
  decoded->rows.push_back(std::move(row));
  return true;
}

FaxRunsSpec spec_of(TIFF* tif) {
  FaxRunsSpec spec;
  uint16_t compression = 0, fill = FILLORDER_MSB2LSB;
  uint32_t options = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &spec.width);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  spec.lsb_first = fill == FILLORDER_LSB2MSB;
  if (compression == COMPRESSION_CCITTFAX3) {
    spec.coding = FaxCoding::kGroup3;
    TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
    spec.two_dimensional = (options & GROUP3OPT_2DENCODING) != 0;
  } else if (compression == COMPRESSION_CCITTRLE) {
    spec.coding = FaxCoding::kModifiedHuffman;
  }
  return spec;
}

// Every strip of the first page through the run decoder. damage, when
// given, changes each strip's bytes first.
Decoded runs_decode(TIFF* tif, const std::function<void(std::vector<uint8_t>*)>& damage = nullptr) {
  Decoded decoded;
  FaxRunsSpec spec = spec_of(tif);
  uint32_t length = 0, per_strip = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &per_strip);
  per_strip = std::min(per_strip, length);
  FaxRunsDecoder decoder;
  for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFRawStripSize(tif, s)));
    TIFFReadRawStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
    if (damage) damage(&strip);
    uint32_t rows = std::min(per_strip, length - s * per_strip);
    uint64_t black = 0;
    if (!fax_runs_black(&decoder, spec, strip.data(), strip.size(), rows, &black)) decoded.ok = false;
    decoded.black += black;
    if (!fax_runs_decode(&decoder, spec, strip.data(), strip.size(), rows, row_take, &decoded)) decoded.ok = false;
  }
  return decoded;
}

// Writes the rows of src again with libtiff in another coding.
bool tiff_recode(const std::string& src, const std::string& dst, uint16_t compression, uint16_t photometric) {
  Tiff in(TIFFOpen(src.c_str(), "r"));
  if (!in) return false;
  uint32_t width = 0, length = 0;
  TIFFGetField(in.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in.get(), TIFFTAG_IMAGELENGTH, &length);
  Tiff out(TIFFOpen(dst.c_str(), "w"));
  TIFFSetField(out.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out.get(), TIFFTAG_IMAGELENGTH, length);
  TIFFSetField(out.get(), TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out.get(), TIFFTAG_COMPRESSION, compression);
  TIFFSetField(out.get(), TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, length);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(in.get())));
  for (uint32_t y = 0; y < length; ++y) {
    if (TIFFReadScanline(in.get(), row.data(), y, 0) < 0 || TIFFWriteScanline(out.get(), row.data(), y, 0) < 0)
      return false;
  }
  return true;
}

class FaxRunsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TIFFSetWarningHandler(nullptr);
    convert_ = test_support::program_path("convert-im6.q16");
    if (convert_.empty()) convert_ = test_support::program_path("convert");
  }
  void SetUp() override {
    if (convert_.empty() || test_support::program_path("tiffcp").empty())
      GTEST_SKIP() << "ImageMagick's convert and tiffcp are needed";
  }

  // A Group 4 page of random blocks: density is the share of white.
  std::string page_make(const std::string& name, const std::string& size, const std::string& blocks,
                        const std::string& density) {
    std::string path = dir_.file(name + ".tif");
    std::vector<std::string> args = {convert_, "-seed", "7", "-size", blocks, "xc:white", "+noise", "Random",
                                     "-colorspace", "gray", "-threshold", density, "-scale", size + "!",
                                     "-depth", "1", "-compress", "Group4", path};
    EXPECT_EQ(test_support::run(args, nullptr, {"MAGICK_THREAD_LIMIT=1"}), 0) << name;
    return path;
  }
  std::string plain_make(const std::string& name, const std::string& colour) {
    std::string path = dir_.file(name + ".tif");
    EXPECT_EQ(test_support::run({convert_, "-size", "800x600", "xc:" + colour, "-depth", "1", "-compress", "Group4",
                                 path},
                                nullptr, {"MAGICK_THREAD_LIMIT=1"}),
              0);
    return path;
  }

  static inline std::string convert_;
  TempDir dir_{"fax-runs"};
};

TEST_F(FaxRunsTest, RunsGiveLibtiffsPixelsInEveryCoding) {
  std::vector<std::string> pages = {
      page_make("a4-sparse", "2480x3508", "310x438", "8%"),  // text-like: few black blocks
      page_make("dense", "1240x1754", "310x438", "92%"),     // mostly black
      page_make("fax", "1728x2200", "216x275", "50%"),
      page_make("odd", "1001x333", "143x37", "50%"),         // odd width, fine detail
      page_make("wide", "5000x40", "5000x40", "50%"),        // runs past 2560, single pixels
      plain_make("white", "white"),
      plain_make("black", "black"),
  };
  const std::vector<std::vector<std::string>> variants = {
      {"-c", "g4"},
      {"-c", "g3"},
      {"-c", "g3:2d"},
      {"-c", "g3:2d:fill"},
      {"-c", "g4", "-f", "lsb2msb"},
      {"-c", "g4", "-r", "64"},
      {"-c", "g3:2d", "-r", "100", "-f", "lsb2msb"},
  };
  for (const std::string& page : pages) {
    std::vector<std::string> files = {page};
    for (size_t v = 0; v < variants.size(); ++v) {
      std::string file = page + ".v" + std::to_string(v) + ".tif";
      std::vector<std::string> args = {"tiffcp"};
      args.insert(args.end(), variants[v].begin(), variants[v].end());
      args.push_back(page);
      args.push_back(file);
      ASSERT_EQ(test_support::run(args), 0) << file;
      files.push_back(file);
    }
    for (auto [compression, photometric] : {std::pair<uint16_t, uint16_t>{COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISWHITE},
                                            {COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK}}) {
      std::string file = page + ".c" + std::to_string(compression) + "p" + std::to_string(photometric) + ".tif";
      ASSERT_TRUE(tiff_recode(page, file, compression, photometric)) << file;
      files.push_back(file);
    }
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      Tiff tif(TIFFOpen(file.c_str(), "r"));
      ASSERT_TRUE(tif);
      uint64_t black = 0;
      std::vector<Changes> expected = libtiff_rows(tif.get(), &black);
      Decoded decoded = runs_decode(tif.get());
      EXPECT_TRUE(decoded.ok);
      EXPECT_EQ(decoded.black, black);
      EXPECT_EQ(decoded.counted, black);
      ASSERT_EQ(decoded.rows.size(), expected.size());
      for (size_t y = 0; y < expected.size(); ++y) ASSERT_EQ(decoded.rows[y], expected[y]) << "row " << y;
    }
  }
}

// Damaged data are refused (or, by chance, decoded to full rows), never read
// past their end and never crash.
TEST_F(FaxRunsTest, DamagedDataAreRefused) {
  std::string page = page_make("damaged", "1728x2200", "216x275", "50%");
  std::string g3 = page + ".g3.tif";
  ASSERT_EQ(test_support::run({"tiffcp", "-c", "g3:2d", page, g3}), 0);
  for (const std::string& file : {page, g3}) {
    SCOPED_TRACE(file);
    Tiff tif(TIFFOpen(file.c_str(), "r"));
    ASSERT_TRUE(tif);
    EXPECT_TRUE(runs_decode(tif.get()).ok);
    // Cut short, emptied, all zeros: refused.
    EXPECT_FALSE(runs_decode(tif.get(), [](std::vector<uint8_t>* d) { d->resize(d->size() / 2); }).ok);
    EXPECT_FALSE(runs_decode(tif.get(), [](std::vector<uint8_t>* d) { d->clear(); }).ok);
    EXPECT_FALSE(runs_decode(tif.get(), [](std::vector<uint8_t>* d) { std::fill(d->begin(), d->end(), 0); }).ok);
    // All ones: in Group 4 every row is the row above (a white page); in
    // Group 3 the end-of-line codes are missing.
    Decoded ones = runs_decode(tif.get(), [](std::vector<uint8_t>* d) { std::fill(d->begin(), d->end(), 0xFF); });
    EXPECT_EQ(ones.ok, file == page);
    if (ones.ok) {
      EXPECT_EQ(ones.black, 0u);
    }
    // Bytes changed at random: whatever comes out, no crash, no read past
    // the end (run under a sanitizer to see that).
    std::mt19937 random(11);
    int refused = 0;
    for (int trial = 0; trial < 200; ++trial) {
      Decoded decoded = runs_decode(tif.get(), [&](std::vector<uint8_t>* d) {
        for (int k = 0; k < 4 && !d->empty(); ++k) (*d)[random() % d->size()] = static_cast<uint8_t>(random());
      });
      refused += decoded.ok ? 0 : 1;
    }
    EXPECT_GT(refused, 150);
  }
  // No width, no data.
  FaxRunsDecoder decoder;
  uint64_t black = 0;
  uint8_t byte = 0x80;
  EXPECT_FALSE(fax_runs_black(&decoder, FaxRunsSpec{}, &byte, 1, 1, &black));
  FaxRunsSpec spec;
  spec.width = 8;
  EXPECT_FALSE(fax_runs_black(&decoder, spec, nullptr, 0, 1, &black));
  EXPECT_TRUE(fax_runs_black(&decoder, spec, &byte, 1, 0, &black));  // no rows asked for
  EXPECT_EQ(black, 0u);
}

// The split's page files are those libtiff's decoding gives: a Group 4
// page kept as it is, or the page's rows (from libtiff) coded again, inverted
// when ones are at least as many as zeros.
TEST_F(FaxRunsTest, SplitPagesAreThoseOfLibtiffsDecoding) {
  std::string sparse = page_make("sparse", "1728x2200", "216x275", "8%");
  std::string dense = page_make("dense", "1728x2200", "216x275", "92%");
  std::vector<std::pair<std::string, std::vector<std::string>>> variants = {
      {sparse, {"-c", "g4"}},        {dense, {"-c", "g4"}},          {sparse, {"-c", "g3:2d"}},
      {dense, {"-c", "g3"}},         {dense, {"-c", "g4", "-f", "lsb2msb"}},
      {sparse, {"-c", "g4", "-r", "64"}}, {dense, {"-c", "g3:2d:fill", "-r", "100"}},
  };
  for (size_t v = 0; v < variants.size(); ++v) {
    std::string file = dir_.file("split" + std::to_string(v) + ".tif");
    std::vector<std::string> args = {"tiffcp"};
    args.insert(args.end(), variants[v].second.begin(), variants[v].second.end());
    args.push_back(variants[v].first);
    args.push_back(file);
    ASSERT_EQ(test_support::run(args), 0);
    SCOPED_TRACE(file);

    // What the page file must hold.
    Tiff in(TIFFOpen(file.c_str(), "r"));
    ASSERT_TRUE(in);
    uint32_t width = 0, length = 0;
    uint16_t compression = 0, fill = FILLORDER_MSB2LSB;
    TIFFGetField(in.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in.get(), TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(in.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(in.get(), TIFFTAG_FILLORDER, &fill);
    uint64_t black = 0;
    std::vector<Changes> rows = libtiff_rows(in.get(), &black);
    uint64_t all = static_cast<uint64_t>(TIFFScanlineSize(in.get())) * 8 * length;
    bool invert = black >= all - black;
    std::vector<uint8_t> expected;
    if (compression == COMPRESSION_CCITTFAX4 && TIFFNumberOfStrips(in.get()) == 1 && !invert) {
      expected.resize(static_cast<size_t>(TIFFRawStripSize(in.get(), 0)));
      TIFFReadRawStrip(in.get(), 0, expected.data(), static_cast<tmsize_t>(expected.size()));
    } else {
      Group4Encoder encoder;
      group4_begin(&encoder, width);
      for (const Changes& row : rows) {
        std::vector<uint32_t> runs;
        uint32_t x = 0;
        for (uint32_t c : row) {
          runs.push_back(c - x);
          x = c;
        }
        runs.push_back(width - x);
        group4_row(&encoder, runs.data(), runs.size(), invert);
      }
      group4_end(&encoder);
      expected = encoder.out;
      if (fill == FILLORDER_LSB2MSB) {
        for (uint8_t& b : expected) {
          uint8_t r = 0;
          for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
          b = r;
        }
      }
    }

    std::string base = dir_.file("split" + std::to_string(v) + "_pg_");
    ASSERT_EQ(split_tiff(file.c_str(), base.c_str()).status, kSplitCopied);
    Tiff page(TIFFOpen((base + "0.tif").c_str(), "r"));
    ASSERT_TRUE(page);
    ASSERT_EQ(TIFFNumberOfStrips(page.get()), 1u);
    std::vector<uint8_t> written(static_cast<size_t>(TIFFRawStripSize(page.get(), 0)));
    TIFFReadRawStrip(page.get(), 0, written.data(), static_cast<tmsize_t>(written.size()));
    EXPECT_EQ(written, expected) << (invert ? "inverted" : "as stored");
  }
}

}  // namespace

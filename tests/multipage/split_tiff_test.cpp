// TIFF page splitting: page files, the coding chosen for each page, the
// bilevel normalisation, the tags, the raw copy, and damaged files.
#include "engine/input/split_tiff.h"
#include "platform/run_files.h"
#include "platform/tempfile.h"
#include "tiff_pages.h"

#include <gtest/gtest.h>
#include <memory>

#include "tests/support/test_support.h"
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary directory: in.tif is written there and the page files land
// beside it under the prefix "in_pg_". Tests that run several cases in one body wipe and recreate
// dir_ between cases, because a split refuses page names that already exist.
class SplitTiffTest : public ::testing::Test {
 protected:
  // options_.directory is filled from run_directory() here, before any split runs. The null
  // warning handler keeps libtiff quiet during the damaged-file cases.
  void SetUp() override {
    temp_ = std::make_unique<test_support::TempDir>("split_tiff");
    dir_ = temp_->path();
    options_.directory = run_directory();
    TIFFSetWarningHandler(nullptr);
  }
  void TearDown() override { temp_.reset(); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The page-name prefix inside dir_. The files it yields ("in_pg_0.tif" and so on) are the names
  // the others() expectations list.
  std::string base() const { return path("in_pg_"); }
  // Builds the name through split_page_name, the same helper the splitter is given the base for,
  // so tests look where the splitter writes.
  std::string page(int i) const { return split_page_name(base(), i); }

  // Splits the pages into in.tif and returns the status (the page count in
  // made_).
  int split(const std::vector<PageSpec>& pages, bool big_endian = false) {
    // EXPECT rather than ASSERT, because the helper returns a value: a failed write is recorded,
    // and the split still runs on whatever was written.
    EXPECT_TRUE(tiff_pages_write(path("in.tif"), pages, big_endian));
    return split_file(path("in.tif"));
  }

  // Stores result.pages in made_ even when status reports a failure, so tests can check how many
  // files the caller would have to delete.
  int split_file(const std::string& file) {
    SplitResult result = split_tiff(file.c_str(), base().c_str(), options_);
    made_ = result.pages;
    return result.status;
  }

  // Files in the directory besides the input.
  std::vector<std::string> others() const {
    // Sorted, so comparisons do not depend on the order in which the directory is iterated. Only
    // in.tif is skipped, so any stray file, including a user's file, shows up here.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != "in.tif") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<test_support::TempDir> temp_;
  fs::path dir_;
  SplitOptions options_;
  int made_ = 0;  // page files the last split made
};

// A 1-bit, one-sample page (64x40 from the PageSpec defaults). With MINISWHITE and 20 % ones, the
// set bits are the ink on a mostly white page.
PageSpec bilevel(uint16_t compression, int ones_percent = 20, uint16_t photometric = PHOTOMETRIC_MINISWHITE) {
  PageSpec s;
  s.compression = compression;
  s.ones_percent = ones_percent;
  s.photometric = photometric;
  return s;
}

// An 8-bit page. Three or more samples are marked RGB and fewer are marked grey; alpha makes the
// writer add an extra-samples alpha tag for the last sample.
PageSpec colour(uint16_t samples, uint16_t compression, bool alpha = false) {
  PageSpec s;
  s.bits = 8;
  s.samples = samples;
  s.compression = compression;
  s.photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  s.alpha = alpha;
  return s;
}

// Three Group 3 pages that differ in 2-D coding and fill order must each come out as a one-page
// Group 4 file. Each file must hold one strip and keep the page's fill order, its 200 dpi default
// resolution and its ink.
TEST_F(SplitTiffTest, Group3FaxBecomesGroup4PagesWithTheSamePixels) {
  std::vector<PageSpec> pages;
  for (unsigned i = 0; i < 3; ++i) {
    PageSpec s = bilevel(COMPRESSION_CCITTFAX3);
    s.seed = i + 1;
    s.width = 203;  // rows end inside a byte
    // Page 1 uses 2-D Group 3 coding and page 2 uses LSB-first fill order; page 0 covers plain 1-D
    // MSB-first.
    s.g3_options = i == 1 ? GROUP3OPT_2DENCODING : 0;
    s.fill_order = i == 2 ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB;
    pages.push_back(s);
  }
  EXPECT_EQ(split(pages), kSplitCopied);
  EXPECT_EQ(made_, 3);
  EXPECT_EQ(others(), (std::vector<std::string>{"in_pg_0.tif", "in_pg_1.tif", "in_pg_2.tif"}));
  for (int i = 0; i < 3; ++i) {
    PageFacts f = tiff_page_facts(page(i), 0);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(tiff_page_count(page(i)), 1);
    EXPECT_EQ(f.compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(f.photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(f.strips, 1u);
    EXPECT_EQ(f.fill_order, pages[i].fill_order);
    EXPECT_EQ(f.xres, 200.0f);
    // Ink is compared rather than raw bytes, so the output's photometric is honoured and padding
    // bits are ignored. 203 and 40 are the page's width and the default height.
    EXPECT_EQ(bilevel_ink(tiff_page_rows(page(i), 0), 203, 40, f.photometric),
              bilevel_ink(page_pattern(pages[i]), 203, 40, PHOTOMETRIC_MINISWHITE))
        << "page " << i;
  }
}

// Every bilevel page comes out as Group 4, marked white-is-zero. With normalise on, a page whose
// bits are mostly 1 is complemented, so its majority becomes 0 (white). With normalise off, the
// bits are copied as stored and still marked white-is-zero, which changes how a MINISBLACK page
// looks.
TEST_F(SplitTiffTest, MajorityColourBecomesWhiteUnlessKeptAsStored) {
  struct Case {
    uint16_t compression;
    uint16_t photometric;
    int ones_percent;
    bool normalise;
    bool inverted;  // data written complemented
  } cases[] = {
      // White stored as 1: inverted, looks the same.
      {COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 80, true, true},
      {COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 80, true, true},
      // Mostly ones marked white-is-zero: the ink is the minority afterwards.
      {COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 70, true, true},
      // Already mostly zeros: copied as stored.
      {COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 20, true, false},
      {COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 20, true, false},
      // -v: as stored, still marked photometric 0.
      {COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 80, false, false},
      {COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 80, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "compression " << c.compression << " photometric " << c.photometric << " ones "
                                    << c.ones_percent << " normalise " << c.normalise);
    // Each case starts empty; otherwise in_pg_0.tif from the previous case would block the split.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    options_.normalise = c.normalise;
    PageSpec s = bilevel(c.compression, c.ones_percent, c.photometric);
    ASSERT_EQ(split({s}), kSplitCopied);
    PageFacts f = tiff_page_facts(page(0), 0);
    EXPECT_EQ(f.compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(f.photometric, PHOTOMETRIC_MINISWHITE);
    std::vector<uint8_t> stored = page_pattern(s);
    std::vector<uint8_t> written = tiff_page_rows(page(0), 0);
    ASSERT_EQ(written.size(), stored.size());
    // For inverted cases the expected bits are the complement of the written pattern. For example,
    // a stored 0xF0 must come back as 0x0F.
    if (c.inverted) {
      for (uint8_t& b : stored) b = static_cast<uint8_t>(~b);
    }
    // Photometric 0 on both sides makes this a bit-for-bit comparison that leaves out row padding.
    EXPECT_EQ(bilevel_ink(written, s.width, s.height, 0), bilevel_ink(stored, s.width, s.height, 0));
  }
}

// The output coding depends on the page. Grey LZW and RGB LZW stay LZW, PackBits stays PackBits,
// and uncompressed RGB and grey-with-alpha LZW become PackBits. Photometric and predictor are
// kept, and the decoded bytes must equal the pattern exactly.
TEST_F(SplitTiffTest, CodingFollowsThePage) {
  struct Case {
    PageSpec spec;
    uint16_t compression;
  } cases[] = {
      {colour(1, COMPRESSION_LZW), COMPRESSION_LZW},
      {colour(2, COMPRESSION_LZW, true), COMPRESSION_PACKBITS},  // grey with alpha
      {colour(3, COMPRESSION_NONE), COMPRESSION_PACKBITS},
      {colour(3, COMPRESSION_LZW), COMPRESSION_LZW},
      {colour(1, COMPRESSION_PACKBITS), COMPRESSION_PACKBITS},
  };
  // Only the RGB LZW case gets a horizontal predictor, which the output must keep.
  cases[3].spec.predictor = PREDICTOR_HORIZONTAL;
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    SCOPED_TRACE(testing::Message() << "samples " << c.spec.samples << " compression " << c.spec.compression);
    ASSERT_EQ(split({c.spec}), kSplitCopied);
    PageFacts f = tiff_page_facts(page(0), 0);
    EXPECT_EQ(f.compression, c.compression);
    EXPECT_EQ(f.photometric, c.spec.photometric);
    // A spec predictor of 0 means no tag. That reads back as 1, either as libtiff's default for
    // LZW or as PageFacts' own default for PackBits, where the predictor is not read.
    EXPECT_EQ(f.predictor, c.spec.predictor ? c.spec.predictor : 1);
    EXPECT_EQ(tiff_page_rows(page(0), 0), page_pattern(c.spec));
  }
}

// Where the coding stays, the compressed data are copied (or, for strips
// that cannot be joined, decoded and encoded again); the pixels must be the
// input's, whatever its strip layout and byte order.
TEST_F(SplitTiffTest, CopiedDataDecodeToTheSamePixels) {
  // Five layouts stress the copy path: 16-bit LZW with predictor in 7-row strips, RGB PackBits in
  // 3-row strips and Group 4 in 16-row strips. The other two are a 70-pixel-wide LZW page in
  // 32-pixel tiles, whose right tiles are partly empty, and a tiled Group 4 page that is 80 %
  // ones.
  PageSpec grey16 = colour(1, COMPRESSION_LZW);
  grey16.bits = 16;
  grey16.predictor = PREDICTOR_HORIZONTAL;
  grey16.rows_per_strip = 7;
  PageSpec rgb = colour(3, COMPRESSION_PACKBITS);
  rgb.rows_per_strip = 3;
  PageSpec fax = bilevel(COMPRESSION_CCITTFAX4);
  fax.rows_per_strip = 16;
  PageSpec tiled = colour(1, COMPRESSION_LZW);
  tiled.width = 70;
  tiled.tile = 32;
  PageSpec tiled_fax = bilevel(COMPRESSION_CCITTFAX4, 80);
  tiled_fax.width = 100;
  tiled_fax.tile = 32;
  // Both byte orders are tried, because copied strip data and 16-bit samples are stored in the
  // file's order while page_pattern and tiff_page_rows both use native order.
  for (bool big_endian : {false, true}) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    std::vector<PageSpec> pages = {grey16, rgb, fax, tiled, tiled_fax};
    ASSERT_EQ(split(pages, big_endian), kSplitCopied);
    ASSERT_EQ(made_, 5);
    // The first four pages must decode byte-for-byte to the pattern. Page 4 is normalised, so it
    // is checked separately below.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(tiff_page_rows(page(i), 0), page_pattern(pages[i])) << "page " << i;
      PageFacts f = tiff_page_facts(page(i), 0);
      EXPECT_EQ(f.compression, pages[i].compression) << "page " << i;
      // A stripped page file is one strip, whatever the input's layout.
      if (!pages[i].tile) {
        EXPECT_EQ(f.strips, 1u) << "page " << i;
      }
    }
    // The tiled bilevel page is mostly ones: inverted, re-encoded, same look.
    PageFacts f = tiff_page_facts(page(4), 0);
    EXPECT_TRUE(f.tiled);
    std::vector<uint8_t> expected = page_pattern(tiled_fax);
    for (uint8_t& b : expected) b = static_cast<uint8_t>(~b);
    EXPECT_EQ(bilevel_ink(tiff_page_rows(page(4), 0), 100, 40, f.photometric), bilevel_ink(expected, 100, 40, 0));
  }
}

// A page with neither resolution tag gets 300 x 300 in its page file. A page with only X keeps X
// at 150 and gets no 300 for Y. Each orientation 1 to 8 is carried over as it is.
TEST_F(SplitTiffTest, ResolutionAndOrientation) {
  PageSpec none = bilevel(COMPRESSION_NONE);
  none.xres = none.yres = 0;
  PageSpec only_x = none;
  only_x.xres = 150;
  std::vector<PageSpec> pages = {none, only_x};
  // Pairs of {written, expected}. Here every orientation is expected unchanged.
  const uint16_t orientations[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
  for (const auto& o : orientations) {
    PageSpec s = bilevel(COMPRESSION_NONE);
    s.orientation = o[0];
    pages.push_back(s);
  }
  // Page files 0 and 1 are the resolution cases, and files 2 to 9 are the orientations, hence the
  // +2 below.
  ASSERT_EQ(split(pages), kSplitCopied);
  PageFacts f = tiff_page_facts(page(0), 0);
  EXPECT_TRUE(f.has_xres && f.has_yres);
  EXPECT_EQ(f.xres, 300.0f);
  EXPECT_EQ(f.yres, 300.0f);
  // Only one of the two: kept as it is (libtiff reads the missing one as 0).
  f = tiff_page_facts(page(1), 0);
  EXPECT_EQ(f.xres, 150.0f);
  EXPECT_NE(f.yres, 300.0f);
  for (size_t i = 0; i < std::size(orientations); ++i) {
    EXPECT_EQ(tiff_page_facts(page(static_cast<int>(i) + 2), 0).orientation, orientations[i][1])
        << "orientation " << orientations[i][0];
  }
}

TEST_F(SplitTiffTest, ExistingFilesAreNeverReplaced) {
  // A user's file already sits at page 1's name. The split must stop there with
  // kSplitCannotCreate, leave that file's text intact and never reach page 2.
  std::ofstream(path("in_pg_1.tif")) << "user's own file";
  EXPECT_EQ(split({bilevel(COMPRESSION_NONE), bilevel(COMPRESSION_NONE), bilevel(COMPRESSION_NONE)}),
            kSplitCannotCreate);
  // Only the page file made before the taken name counts as ours.
  EXPECT_EQ(made_, 1);
  std::ifstream in(path("in_pg_1.tif"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "user's own file");
  EXPECT_FALSE(fs::exists(page(2)));
}

TEST_F(SplitTiffTest, FilesThatAreNotTiffOrGoToTheConverter) {
  // Text that is not a TIFF and a missing file both return kSplitNotTiff, and neither makes a
  // page.
  std::ofstream(path("text.tif")) << "not a TIFF at all";
  EXPECT_EQ(split_file(path("text.tif")), kSplitNotTiff);
  EXPECT_EQ(split_file(path("missing.tif")), kSplitNotTiff);
  EXPECT_EQ(made_, 0);

  // JPEG and Deflate files are the converter's: it makes JPEG pages under
  // the page names, or, without it, the pages are decoded here.
  for (uint16_t compression : {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_JPEG}) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    PageSpec s = colour(3, compression);
    // Either status is accepted, depending on whether the converter ran. In both cases exactly the
    // two page names must exist.
    int result = split({s, s});
    EXPECT_TRUE(result == kSplitConverted || result == kSplitCopied) << result;
    EXPECT_EQ(made_, 2);
    EXPECT_EQ(others(), (std::vector<std::string>{"in_pg_0.tif", "in_pg_1.tif"}));
    // Each page file must be removable through run_file_remove, which the test uses as its check
    // that the file is registered to the run.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(run_file_remove(page(i))) << "page files are recorded as the run's";
  }
}

// The page-by-page interface: split_open, split_pages for the count, split_page_write for each
// index (kWritten, kFailed or kNameUnusable), then split_close. Each case damages a ten-page file
// in one way and lists the pages that must fail. A chain cut after page 6 leaves 8 pages, with
// page 7 failing. A chain looping back from page 9 to page 2 still counts 10, with none failing.
TEST_F(SplitTiffTest, PageByPageSplitStepsOverPagesThatCannotBeRead) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> damage;
    int pages;
    std::set<int> failed;
  };
  // Rewrites the next-directory pointer of directory `from` so that it points to `to`.
  auto link = [](const std::string& file, int from, uint64_t to) {
    return tiff_directory_link(file, tiff_directory_offset(file, from), to);
  };
  const Case cases[] = {
      {"data that cannot be decoded", [](const std::string& f) { return tiff_page_damage(f, 3, 0x00); }, 10, {3}},
      {"strip offset beyond the end",
       [](const std::string& f) { return tiff_directory_entry_set(f, 3, TIFFTAG_STRIPOFFSETS, 0x7ffffff0); },
       10,
       {3}},
      {"directories libtiff refuses",
       [](const std::string& f) {
         // Sets SamplesPerPixel to 0 in directories 4 and 3, changing 4 first; both pages must
         // then fail on their own.
         return tiff_directory_entry_set(f, 4, TIFFTAG_SAMPLESPERPIXEL, 0) &&
                tiff_directory_entry_set(f, 3, TIFFTAG_SAMPLESPERPIXEL, 0);
       },
       10,
       {3, 4}},
      {"chain cut after page 6", [&](const std::string& f) { return link(f, 6, 0x7ffffff0); }, 8, {7}},
      {"chain looping back", [&](const std::string& f) { return link(f, 9, tiff_directory_offset(f, 2)); }, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    std::vector<PageSpec> pages;
    for (unsigned i = 0; i < 10; ++i) {
      pages.push_back(bilevel(COMPRESSION_CCITTFAX4));
      pages.back().seed = i + 1;
    }
    ASSERT_TRUE(tiff_pages_write(path("in.tif"), pages));
    ASSERT_TRUE(c.damage(path("in.tif")));
    // A user's file at page 5's name makes that index return kNameUnusable.
    std::ofstream(page(5)) << "user's own file";

    TiffSplit* split = split_open(path("in.tif").c_str());
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split_pages(split), c.pages);
    for (int i = 0; i < c.pages; ++i) {
      std::string name = page(i);
      SplitPage made = split_page_write(split, i, name);
      // The same page index is then written again under a free name, which must succeed unless the
      // case fails that page.
      if (i == 5) {
        // A taken name: the same page goes under another.
        EXPECT_EQ(made, SplitPage::kNameUnusable);
        name = path("elsewhere_5.tif");
        made = split_page_write(split, i, name);
      }
      if (c.failed.count(i)) {
        EXPECT_EQ(made, SplitPage::kFailed) << "page " << i;
        // A failed page must leave no file behind under the name it was given.
        EXPECT_FALSE(fs::exists(name)) << "page " << i;
        continue;
      }
      ASSERT_EQ(made, SplitPage::kWritten) << "page " << i;
      // Every written page must decode to the same rows that libtiff decodes from the damaged
      // input's page i.
      EXPECT_EQ(tiff_page_rows(name, 0), tiff_page_rows(path("in.tif"), i)) << "page " << i;
      // Removes each written file (elsewhere_5.tif included), so that afterwards only the user's
      // in_pg_5.tif is left.
      EXPECT_TRUE(run_file_remove(name)) << "page " << i << " is recorded as the run's";
    }
    split_close(split);
    EXPECT_EQ(others(), std::vector<std::string>{"in_pg_5.tif"});
  }
}

// Page 1's data is zeroed, so the whole split fails. made_ is 2, which counts page 0's file and
// the file begun for page 1.
TEST_F(SplitTiffTest, DamagedFilesEndWithoutHarm) {
  // A page whose data cannot be decoded fails the split; the page files made
  // so far are counted for the caller to delete.
  std::vector<PageSpec> pages = {bilevel(COMPRESSION_CCITTFAX4), bilevel(COMPRESSION_CCITTFAX4),
                                 bilevel(COMPRESSION_CCITTFAX4)};
  ASSERT_TRUE(tiff_pages_write(path("in.tif"), pages));
  ASSERT_TRUE(tiff_page_damage(path("in.tif"), 1, 0x00));
  EXPECT_EQ(split_file(path("in.tif")), kSplitFailed);
  EXPECT_EQ(made_, 2);

  // A directory chain that loops back ends at the loop.
  fs::remove_all(dir_);
  fs::create_directory(dir_);
  // Directory 1 is made to point back to directory 0. The split stops at the loop with two pages
  // and reports success.
  ASSERT_TRUE(tiff_pages_write(path("in.tif"), {bilevel(COMPRESSION_NONE), bilevel(COMPRESSION_NONE)}));
  ASSERT_TRUE(tiff_directory_link(path("in.tif"), tiff_directory_offset(path("in.tif"), 1),
                                  tiff_directory_offset(path("in.tif"), 0)));
  EXPECT_EQ(split_file(path("in.tif")), kSplitCopied);
  EXPECT_EQ(made_, 2);
}

// 10000 one-pixel pages must each get a file; page(9999) checks the last name.
TEST_F(SplitTiffTest, TenThousandTinyPages) {
  PageSpec tiny = bilevel(COMPRESSION_NONE);
  tiny.width = tiny.height = 1;
  std::vector<PageSpec> pages(10000, tiny);
  EXPECT_EQ(split(pages), kSplitCopied);
  EXPECT_EQ(made_, 10000);
  EXPECT_TRUE(fs::exists(page(9999)));
}

}  // namespace

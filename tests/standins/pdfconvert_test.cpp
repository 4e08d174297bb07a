// pdfconvert, run as the engine runs it for DCX and GIF inputs.
#include "tests/standins/magick_fixtures.h"
#include "tests/standins/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace standins_test;

namespace {

// Each test gets its own TempDir in dir_, so files such as pic.gif or t.tif from one test are
// never seen by another. ImageMagick is initialised once for the whole suite, before any test
// builds a Magick::Image.
class PdfconvertTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Magick::InitializeMagick(nullptr); }
  TempDir dir_;
};

// Counts occurrences that may overlap, because each search restarts one character after the last
// hit: "aa" is found twice in "aaa". It is only used here on tiffinfo lines that cannot overlap.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST_F(PdfconvertTest, Group4AtDensityGivesAMultiPageBilevelTiff) {
  // A two-page DCX of black-and-white pages.
  std::list<Magick::Image> pages{magick_image(pattern(2), W, H), Magick::Image(Magick::Geometry(W, H), "black")};
  for (auto& p : pages) p.type(Magick::BilevelType);
  // The final true asks Magick to write every page into the one file, so the DCX holds two frames.
  Magick::writeImages(pages.begin(), pages.end(), dir_.file("two.dcx"), true);

  // A program called "convert" first on PATH must not be run.
  const std::string marker = dir_.file("convert-ran");
  // The fake convert only creates the marker file. If pdfconvert started any program named convert
  // by a PATH lookup, the marker would exist afterwards.
  write_file(dir_.file("convert"), "#!/bin/sh\ntouch '" + marker + "'\n");
  chmod(dir_.file("convert").c_str(), 0755);
  const std::string old_path = getenv("PATH");
  // The sandbox directory is put in front of the old PATH, so its convert shadows any system one.
  setenv("PATH", (dir_.path().string() + ":" + old_path).c_str(), 1);
  const int rc =
      run({PDFCONVERT_PATH, "-compress", "Group4", "-density", "200x200", dir_.file("two.dcx"), dir_.file("t.tif")});
  // PATH is restored before the ASSERT below, because a failed ASSERT returns at once and would
  // otherwise leave the changed PATH for later tests.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(rc, 0);
  EXPECT_FALSE(std::filesystem::exists(marker));

  std::string info;
  ASSERT_EQ(run({"tiffinfo", dir_.file("t.tif")}, &info), 0);
  // tiffinfo prints one block per directory, so two pages must give two of each line checked here.
  EXPECT_EQ(count_of(info, "TIFF Directory"), 2) << info;
  EXPECT_EQ(count_of(info, "Compression Scheme: CCITT Group 4"), 2) << info;
  EXPECT_EQ(count_of(info, "Resolution: 200, 200 pixels/inch"), 2) << info;
  EXPECT_EQ(pixel_difference(read_pixels(dir_.file("t.tif[0]")), pattern(2)), 0.0);
  // Only the first pixel of the second page is checked, which is enough to tell an all-black page.
  EXPECT_EQ(read_pixels(dir_.file("t.tif[1]"))[0], (Rgb{0, 0, 0}));
}

TEST_F(PdfconvertTest, LzwKeepsTheColours) {
  Magick::Image gif = magick_image(pattern(6), W, H);
  gif.write(dir_.file("pic.gif"));
  ASSERT_EQ(run({PDFCONVERT_PATH, "-compress", "lzw", dir_.file("pic.gif"), dir_.file("g.tif")}), 0);
  std::string info;
  ASSERT_EQ(run({"tiffinfo", dir_.file("g.tif")}, &info), 0);
  EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
  EXPECT_EQ(pixel_difference(read_pixels(dir_.file("g.tif")), pattern(6)), 0.0);
}

TEST_F(PdfconvertTest, BadCommandLinesAndSourcesFail) {
  magick_image(pattern(6), W, H).write(dir_.file("pic.gif"));
  write_file(dir_.file("junk.gif"), "GIF89a but nothing after");
  const std::string src = dir_.file("pic.gif"), dst = dir_.file("out.tif");
  const std::vector<std::vector<std::string>> cases = {
      {"-rotate", "90", src, dst},          // unknown option
      {"-compress", src, dst},              // option without its value
      {"-compress", "Nonsense", src, dst},  // unknown compression
      {"-density", "0x200", src, dst},      // impossible density
      {dir_.file("junk.gif"), dst},         // unreadable source
      {dir_.file("missing.gif"), dst},      // no source
      {src},                                // no destination
  };
  // args is taken by value, so putting the program path in front leaves the case list untouched.
  // args[1] is then the case's first argument, which names the failing case.
  for (auto args : cases) {
    args.insert(args.begin(), PDFCONVERT_PATH);
    std::string output;
    EXPECT_NE(run(args, &output), 0) << args[1];
    // A failed run must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dst)) << args[1];
  }
}

}  // namespace

// vorlent -n 2 end to end: bilevel TIFF pages are placed as JBIG2 images that
// render exactly like the same pages placed as they are (-n 0), one pixel
// per point.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;

// Runs a program with its output dropped; returns its exit code.
int run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::string ignored;
  return test_support::run(args, &ignored, env);
}

}  // namespace

TEST(VorlentJbig2, ModeTwoPlacesJbig2ImagesThatRenderLikeTheOriginals) {
  test_support::TempDir temp("vorlent_jbig2_test");
  const fs::path dir = temp.path();
  fs::create_directories(dir / "root");
  const std::vector<std::string> env = {"LUMETRA_ROOT=" + (dir / "root").string(), "TMPDIR=" + dir.string()};

  // A text page (Group 4) and an odd-sized min-is-black page with noise.
  ASSERT_EQ(run({"convert",
                 "-size",
                 "1240x900",
                 "xc:white",
                 "-fill",
                 "black",
                 "-font",
                 "Helvetica",
                 "-pointsize",
                 "30",
                 "-annotate",
                 "+60+80",
                 "Sphinx of black quartz, judge my vow",
                 "-draw",
                 "circle 600,500 600,700",
                 "-threshold",
                 "50%",
                 "-depth",
                 "1",
                 "-density",
                 "150",
                 "-units",
                 "PixelsPerInch",
                 "-compress",
                 "group4",
                 (dir / "a.tif").string()}),
            0);
  ASSERT_EQ(run({"convert", "-size", "333x211", "xc:gray", "+noise", "Random", "-threshold", "50%", "-depth", "1",
                 "-density", "150", "-units", "PixelsPerInch", (dir / "b.tif").string()}),
            0);

  const std::string a_tif = (dir / "a.tif").string(), b_tif = (dir / "b.tif").string();
  ASSERT_EQ(run({VORLENT_PATH, "-n", "2", "-o", (dir / "jbig2.pdf").string(), a_tif, b_tif}, env), 0);
  ASSERT_EQ(run({VORLENT_PATH, "-n", "0", "-o", (dir / "plain.pdf").string(), a_tif, b_tif}, env), 0);
  EXPECT_EQ(run({"qpdf", "--check", (dir / "jbig2.pdf").string()}), 0);

  const std::string pdf = read_file(dir / "jbig2.pdf");
  size_t images = 0;
  for (size_t at = pdf.find("/JBIG2Decode"); at != std::string::npos; at = pdf.find("/JBIG2Decode", at + 1)) ++images;
  EXPECT_EQ(images, 2u);
  // Nothing of the recompression is left beside the inputs.
  EXPECT_FALSE(fs::exists(dir / "a.jb2"));
  EXPECT_FALSE(fs::exists(dir / "atmp.pdf"));

  for (const char* page : {"1", "2"}) {
    for (const char* which : {"jbig2", "plain"}) {
      ASSERT_EQ(run({"pdftoppm", "-gray", "-r", "72", "-singlefile", "-f", page, "-l", page,
                     (dir / (std::string(which) + ".pdf")).string(), (dir / (std::string(which) + page)).string()}),
                0);
    }
    const std::string a = read_file(dir / (std::string("jbig2") + page + ".pgm"));
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == read_file(dir / (std::string("plain") + page + ".pgm"))) << "page " << page;
  }
}

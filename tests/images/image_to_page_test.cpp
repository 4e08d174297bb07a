// The image-to-page pipeline through the vorlent program: page sizes from
// pixels, resolution and -r/-f, bookmark modes, replacement images, and bad
// inputs that must be skipped without spoiling the PDF.
#include "tests/images/fixtures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

class ImageToPage : public ::testing::Test {
 protected:
  TempDir dir;
  // A private copy of the engine: "bookmark.ini" lives beside it.
  test_support::EngineSandbox engine;

  // Runs vorlent with the arguments; returns its messages.
  std::string run(const std::vector<std::string>& args, int* code) {
    std::string messages;
    *code = engine.run(args, &messages);
    return messages;
  }

  // Page sizes reported by pdfinfo.
  std::vector<std::pair<double, double>> page_sizes(const std::string& pdf) {
    std::vector<std::pair<double, double>> sizes;
    for (const auto& size : test_support::pdf_page_sizes(pdf)) sizes.emplace_back(size.width, size.height);
    return sizes;
  }

  std::vector<std::string> outline_titles(const std::string& pdf) {
    std::vector<std::string> titles;
    std::string json = test_support::run_program({"qpdf", "--json", "--json-key=outlines", pdf}).out;
    std::regex title(R"re("title": "([^"]*)")re");
    for (std::sregex_iterator it(json.begin(), json.end(), title), end; it != end; ++it) titles.push_back((*it)[1]);
    return titles;
  }

  bool qpdf_ok(const std::string& pdf) { return test_support::qpdf_check(pdf); }

  std::string g4(const std::string& name, int width, int height, float xres, float yres) {
    Raster white{width, height, 1, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255)};
    for (int x = 0; x < width; ++x) *white.at(x, height / 2) = 0;
    TiffSpec spec;
    spec.compression = COMPRESSION_CCITTFAX4;
    spec.photometric = PHOTOMETRIC_MINISWHITE;
    spec.bits = 1;
    spec.xres = xres;
    spec.yres = yres;
    std::string file = dir / name;
    EXPECT_TRUE(tiff_write(file, white, spec));
    return file;
  }
};

TEST_F(ImageToPage, PageSizeFromPixelsResolutionAndFixedSize) {
  std::string a4 = g4("a4.tif", 2480, 3508, 300, 300);
  std::string fax = g4("fax.tif", 1728, 1100, 204, 98);
  std::string nores = g4("nores.tif", 600, 300, 0, 0);
  struct Row {
    std::vector<std::string> options;
    std::string file;
    double w, h;
  } rows[] = {
      {{"-r", "-1"}, a4, 595.2, 841.92},
      {{"-r", "0"}, a4, 2480, 3508},
      {{"-r", "200"}, a4, 892.8, 1262.88},
      {{"-r", "-1"}, fax, 609.9, 808.2},
      {{}, fax, 1728, 2289.8},
      {{"-r", "200"}, fax, 622.1, 824.3},
      {{"-r", "-1"}, nores, 144, 72},  // no resolution: 300 dpi
      {{"-f", "612x792"}, fax, 612, 792},
      {{"-f", "612x-1"}, fax, 612, 2289.8},
  };
  for (const Row& row : rows) {
    std::string pdf = dir / "size.pdf";
    std::vector<std::string> args = row.options;
    args.insert(args.end(), {"-o", pdf, row.file});
    int code = -1;
    std::string out = run(args, &code);
    SCOPED_TRACE(out);
    EXPECT_EQ(code, 0);
    auto sizes = page_sizes(pdf);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].first, row.w, 0.1);
    EXPECT_NEAR(sizes[0].second, row.h, 0.1);
  }
}

TEST_F(ImageToPage, BadInputsAreReportedAndSkipped) {
  std::string good_tif = g4("good.tif", 100, 80, 200, 200);
  PngSpec rgb;
  rgb.color_type = PNG_COLOR_TYPE_RGB;
  ASSERT_TRUE(png_write(dir / "good.png", raster_rgb(30, 20), rgb));
  ASSERT_TRUE(jpeg_write(dir / "good.jpg", raster_rgb(30, 20), JpegSpec{}));
  auto truncated = [&](const std::string& from, const std::string& to, size_t keep) {
    std::string data = file_read(from).substr(0, keep);
    FILE* f = fopen(to.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return to;
  };
  // A PNG and a JPEG cut inside their headers, a TIFF cut before its
  // directory, an empty file, text, and a directory named in a list file.
  std::string png_cut = truncated(dir / "good.png", dir / "cut.png", 40);
  std::string jpg_cut = truncated(dir / "good.jpg", dir / "cut.jpg", 30);
  std::string tif_cut = truncated(good_tif, dir / "cut.tif", 16);
  std::string empty = truncated(good_tif, dir / "empty.tif", 0);
  std::string garbage = dir / "garbage.tif";
  {
    FILE* f = fopen(garbage.c_str(), "wb");
    fputs("this is not an image at all", f);
    fclose(f);
  }
  fs::create_directories(dir / "folder.tif");
  std::string list = dir / "inputs.ver";
  {
    FILE* f = fopen(list.c_str(), "w");
    fprintf(f, "%s\n", (dir / "folder.tif").c_str());
    fclose(f);
  }
  std::string pdf = dir / "bad.pdf";
  int code = -1;
  std::string out = run({"-b", "5", "-o", pdf, good_tif, png_cut, dir / "good.png", jpg_cut, dir / "good.jpg", tif_cut,
                         empty, garbage, list, good_tif},
                        &code);
  SCOPED_TRACE(out);
  EXPECT_EQ(code, 0);
  for (const std::string& bad : {png_cut, jpg_cut, tif_cut, empty, garbage, dir / "folder.tif"})
    EXPECT_NE(out.find("[failed] " + bad + "\n"), std::string::npos) << bad;
  for (const std::string& ok : {good_tif, dir / "good.png", dir / "good.jpg"})
    EXPECT_NE(out.find("[OK] " + ok + "\n"), std::string::npos) << ok;
  EXPECT_TRUE(qpdf_ok(pdf));
  EXPECT_EQ(page_sizes(pdf).size(), 4u);
  // Refused files use no page number.
  EXPECT_EQ(outline_titles(pdf), (std::vector<std::string>{"Page 5", "Page 6", "Page 7", "Page 8"}));
}

TEST_F(ImageToPage, BookmarkModes) {
  std::string a = g4("a.tif", 40, 40, 0, 0);
  std::string b = g4("b.tif", 40, 40, 0, 0);
  std::string pdf = dir / "marks.pdf";
  int code = -1;
  run({"-o", pdf, a, b}, &code);
  EXPECT_EQ(outline_titles(pdf), (std::vector<std::string>{a, b}));
  run({"-b", "-3", "-o", pdf, a, b}, &code);
  EXPECT_EQ(outline_titles(pdf), (std::vector<std::string>{"a.tif", "b.tif"}));
  run({"-b", "-1", "-o", pdf, a, b}, &code);
  EXPECT_TRUE(outline_titles(pdf).empty());

  // Titles from bookmark.ini beside the engine; without the file each page
  // gets its section name, and the file is only read, never created.
  run({"-b", "-2", "-o", pdf, a, b}, &code);
  EXPECT_EQ(outline_titles(pdf), (std::vector<std::string>{"Page 1", "Page 2"}));
  EXPECT_FALSE(fs::exists(engine.bin("bookmark.ini")));
  {
    FILE* f = fopen((engine.bin("bookmark.ini")).c_str(), "w");
    fputs("[Page 1]\nBookMark=Cover\n", f);
    fclose(f);
  }
  run({"-b", "-2", "-o", pdf, a, b}, &code);
  EXPECT_EQ(outline_titles(pdf), (std::vector<std::string>{"Cover", "Page 2"}));
  EXPECT_EQ(file_read(engine.bin("bookmark.ini")), "[Page 1]\nBookMark=Cover\n");
}

// Titles from both files, the user's first, as a lookup per page finds
// them: section names in any case, the first title of a section, a section
// without a title passed to the next file, then the section name.
TEST_F(ImageToPage, BookmarkTitlesFromBothFiles) {
  std::string a = g4("a.tif", 40, 40, 0, 0);
  std::string pdf = dir / "titles.pdf";
  ASSERT_TRUE(test_support::write_file(
      engine.bin("bookmark.ini"),
      "BookMark=before any section\n[page 1]\nBookMark=Engine one\n[Page 2]\nBookMark=Engine two\n"
      "[Page 3]\r\nBookMark = Engine three\r\n"));
  const std::string config_home = dir / "config";
  fs::create_directories(config_home + "/lumetra");
  ASSERT_TRUE(test_support::write_file(config_home + "/lumetra/bookmark.ini",
                                       "[PAGE 2]\nbookmark=User two\n[Page 2]\nBookMark=Later\n[Page 3]\nOther=x\n"));
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("jobs ") + jobs);
    test_support::RunOptions options;
    options.env = {"XDG_CONFIG_HOME=" + config_home, std::string("VORLENT_JOBS=") + jobs};
    test_support::RunResult r = engine.run({"-b", "-2", "-o", pdf, a, a, a, a}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(outline_titles(pdf), (std::vector<std::string>{"Engine one", "User two", "Engine three", "Page 4"}));
  }
}

TEST_F(ImageToPage, ReplacementImageBesideTiffPage) {
  std::string page = g4("scan.tif", 100, 100, 0, 0);
  // The input is split into page files (scan_pg_0.tif, ...); a replacement
  // is looked for beside each page file, and, not being the run's own, kept.
  for (const char* mode : {"0", "1"}) {
    g4("scan_pg_0.BKI", 50, 30, 0, 0);
    std::string pdf = dir / "bki.pdf";
    int code = -1;
    std::string out = run({"-n", mode, "-o", pdf, page}, &code);
    SCOPED_TRACE(out);
    auto sizes = page_sizes(pdf);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], std::make_pair(50.0, 30.0));
    EXPECT_TRUE(fs::exists(dir / "scan_pg_0.BKI"));
    EXPECT_TRUE(fs::exists(page));
  }
}

}  // namespace

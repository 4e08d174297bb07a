// vorlent run as a child on every other kind of image, metafiles, and
// pages cleaned with -s / -c; the PDFs checked with pdfimages.
#include "tests/prepare/prepare_support.h"

#include <Magick++.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

using namespace prepare_test;
namespace fs = std::filesystem;

namespace {

struct PdfImage {
  int page = 0, width = 0, height = 0;
  std::string encoding;
};

// A colour picture of blocks and a diagonal, width x height, as RGB bytes.
std::vector<uint8_t> colour_pixels(int width, int height) {
  static const uint8_t colours[][3] = {{220, 30, 30}, {30, 160, 40}, {40, 40, 230}, {250, 250, 250}, {240, 220, 20}};
  std::vector<uint8_t> px;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* c = colours[((x / 20) + 2 * (y / 20) + (x > y ? 1 : 0)) % 5];
      px.insert(px.end(), c, c + 3);
    }
  return px;
}

Magick::Image magick_of(const Page& page) {
  std::vector<uint8_t> grey(page.black.size());
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = page.black[i] ? 0 : 255;
  Magick::Image image(page.width, page.height, "I", Magick::CharPixel, grey.data());
  image.type(Magick::BilevelType);
  return image;
}

// Pixels of an image file as RGB bytes.
std::vector<uint8_t> rgb_of(const std::string& path, int* width, int* height) {
  Magick::Image image;
  image.read(path);
  *width = static_cast<int>(image.columns());
  *height = static_cast<int>(image.rows());
  std::vector<uint8_t> px(static_cast<size_t>(*width) * *height * 3);
  image.write(0, 0, *width, *height, "RGB", Magick::CharPixel, px.data());
  return px;
}

Page page_of_file(const std::string& path) {
  int w = 0, h = 0;
  std::vector<uint8_t> px = rgb_of(path, &w, &h);
  Page page(w, h);
  for (size_t i = 0; i < page.black.size(); ++i) page.black[i] = (px[3 * i] + px[3 * i + 1] + px[3 * i + 2]) < 3 * 128;
  return page;
}

// A PCX file of one plane of 1 bit, every byte run-length coded as a run of
// one.
std::string pcx1_bytes(const Page& page) {
  const int line = ((page.width + 15) / 16) * 2;
  std::string s(128, '\0');
  s[0] = 10;
  s[1] = 5;
  s[2] = 1;
  s[3] = 1;
  auto put = [&](size_t at, int v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
  };
  put(8, page.width - 1);
  put(10, page.height - 1);
  put(12, 300);
  put(14, 300);
  for (int i = 0; i < 3; ++i) s[16 + 3 + i] = char(0xFF);  // entry 0 black, entry 1 white
  s[65] = 1;
  put(66, line);
  put(68, 1);
  for (int y = 0; y < page.height; ++y)
    for (int b = 0; b < line; ++b) {
      uint8_t byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        int x = b * 8 + bit;
        if (x >= page.width || !page.at(x, y)) byte |= uint8_t(0x80 >> bit);
      }
      s += char(0xC1);
      s += char(byte);
    }
  return s;
}

double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / a.size();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().string());
  return names;
}

class PrepareRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.file("in"));
    fs::create_directories(dir_.file("root"));
    fs::create_directories(dir_.file("tmp"));
  }

  std::string in(const std::string& name) const { return dir_.file("in/" + name); }

  // Runs vorlent with args; its messages in output_.
  int vorlent(const std::vector<std::string>& args, const std::string& program = VORLENT_PATH,
              const std::string& cwd = "") {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    output_.clear();
    std::vector<std::string> env = {"LUMETRA_ROOT=" + dir_.file("root"), "TMPDIR=" + dir_.file("tmp")};
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    return run(all, &output_, env, cwd);
  }

  std::vector<PdfImage> images_of(const std::string& pdf) {
    std::string text;
    EXPECT_EQ(run({"pdfimages", "-list", pdf}, &text), 0) << text;
    std::istringstream lines(text);
    std::string line;
    std::vector<PdfImage> images;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      PdfImage image;
      std::string num, type, colour, comp, bpc;
      if (!(fields >> image.page >> num >> type >> image.width >> image.height >> colour >> comp >> bpc >>
            image.encoding))
        continue;
      images.push_back(image);
    }
    return images;
  }

  // Extracts the images of pdf as PNG files; their paths in page order.
  std::vector<std::string> extract(const std::string& pdf) {
    const std::string prefix = dir_.file("x-" + fs::path(pdf).stem().string());
    std::string text;
    EXPECT_EQ(run({"pdfimages", "-png", pdf, prefix}, &text), 0) << text;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().string().rfind(prefix + "-", 0) == 0) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  bool said(const std::string& line) const { return output_.find(line + "\n") != std::string::npos; }

  TempDir dir_;
  std::string output_;
  std::vector<std::string> extra_env_;  // further environment entries for vorlent
};

}  // namespace

TEST_F(PrepareRun, OtherFormatsBecomePagesLikeTheirSources) {
  const int w = 120, h = 80;
  std::vector<uint8_t> colour = colour_pixels(w, h);
  Page bilevel(w, h);
  bilevel.fill(10, 10, 50, 30);
  bilevel.fill(70, 45, 40, 25);

  struct Case {
    const char* name;
    bool bilevel;
    const char* encoding;  // expected filter of the page image
    double tolerance;      // mean difference per channel
  };
  const Case cases[] = {
      {"colour.bmp", false, "jpeg", 12}, {"bilevel.bmp", true, "ccitt", 0}, {"colour.pcx", false, "jpeg", 12},
      {"bilevel.pcx", true, "ccitt", 0}, {"colour.tga", false, "jpeg", 12}, {"colour.ppm", false, "jpeg", 12},
      {"colour.psd", false, "jpeg", 12}, {"bilevel.xbm", true, "", 12},
  };
  std::vector<std::string> args = {"-o", dir_.file("out.pdf")};
  for (const Case& c : cases) {
    if (std::string(c.name) == "bilevel.bmp") {
      write_file(in(c.name), bmp1_bytes(bilevel, false));
    } else if (std::string(c.name) == "bilevel.pcx") {
      write_file(in(c.name), pcx1_bytes(bilevel));
    } else {
      Magick::Image image =
          c.bilevel ? magick_of(bilevel) : Magick::Image(w, h, "RGB", Magick::CharPixel, colour.data());
      // ImageMagick stores Targa rows top row first: only a top-left origin
      // in the header says so to other readers.
      if (std::string(c.name).ends_with(".tga")) image.orientation(Magick::TopLeftOrientation);
      image.write(in(c.name));
    }
    args.push_back(in(c.name));
  }
  write_file(in("junk.bmp"), "nothing anyone reads");
  args.insert(args.begin() + 4, in("junk.bmp"));  // in the middle: the run goes on
  const std::set<std::string> before = names_in(dir_.file("in"));

  ASSERT_EQ(vorlent(args), 0) << output_;
  EXPECT_TRUE(said("[failed] " + in("junk.bmp"))) << output_;
  std::vector<PdfImage> images = images_of(dir_.file("out.pdf"));
  std::vector<std::string> files = extract(dir_.file("out.pdf"));
  ASSERT_EQ(images.size(), std::size(cases)) << output_;
  ASSERT_EQ(files.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_TRUE(said("[OK] " + in(c.name))) << c.name << output_;
    EXPECT_EQ(images[i].page, int(i) + 1);
    if (*c.encoding) {
      EXPECT_EQ(images[i].encoding, c.encoding) << c.name;
    }
    int pw = 0, ph = 0;
    std::vector<uint8_t> got = rgb_of(files[i], &pw, &ph);
    EXPECT_EQ(pw, w) << c.name;
    EXPECT_EQ(ph, h) << c.name;
    // Like the source as the image library reads it; a one-bit PCX file,
    // which that library shows inverted, like the page it was made from
    // (0 bits black, as other readers show it).
    int sw = 0, sh = 0;
    std::vector<uint8_t> want = rgb_of(in(c.name), &sw, &sh);
    if (std::string(c.name) == "bilevel.pcx") {
      for (size_t p = 0; p < bilevel.black.size(); ++p)
        for (int k = 0; k < 3; ++k) want[3 * p + k] = bilevel.black[p] ? 0 : 255;
    }
    EXPECT_LE(mean_difference(got, want), c.tolerance) << c.name;
  }
  // Nothing was written beside the inputs, and the run's working files went
  // with the run.
  EXPECT_EQ(names_in(dir_.file("in")), before);
  EXPECT_TRUE(fs::is_empty(dir_.file("tmp")));
}

TEST_F(PrepareRun, MetafilesAreDrawnAndAFalseEmfGoesToTheConverters) {
  write_file(in("tall.emf"), emf_bytes(5000, 10000, 0, 0, 250, 500));
  write_file(in("half.wmf"), wmf_bytes(1440, 2880, 0, 0, 720, 2880));
  // A colour BMP under a metafile's name.
  std::vector<uint8_t> colour = colour_pixels(60, 40);
  Magick::Image bmp(60, 40, "RGB", Magick::CharPixel, colour.data());
  bmp.write("BMP3:" + in("false.emf"));
  ASSERT_EQ(vorlent({"-o", dir_.file("m.pdf"), in("tall.emf"), in("half.wmf"), in("false.emf")}), 0) << output_;
  for (const char* name : {"tall.emf", "half.wmf", "false.emf"}) EXPECT_TRUE(said(std::string("[OK] ") + in(name)));

  // Pages at one point per pixel, drawn at 72 dpi: the bitmaps' own sizes.
  std::string text;
  ASSERT_EQ(run({"pdftoppm", "-r", "72", "-png", dir_.file("m.pdf"), dir_.file("page")}, &text), 0) << text;
  Page tall = page_of_file(dir_.file("page-1.png"));
  Page half = page_of_file(dir_.file("page-2.png"));
  // The top-left quarter of the EMF and the left half of the WMF are black.
  EXPECT_EQ(tall.width, 1000);
  EXPECT_EQ(tall.height, 2000);
  EXPECT_GT(tall.count(5, 5, 490, 990), 490L * 990 * 99 / 100);
  EXPECT_LT(tall.count(510, 0, 490, 2000) + tall.count(0, 1010, 500, 990), 1000);
  EXPECT_EQ(half.width, 96);
  EXPECT_EQ(half.height, 192);
  EXPECT_GT(half.count(2, 2, 44, 188), 44L * 188 * 99 / 100);
  EXPECT_LT(half.count(50, 0, 46, 192), 50);
  // The false EMF was converted as the BMP it is.
  std::vector<PdfImage> images = images_of(dir_.file("m.pdf"));
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images.back().page, 3);
  EXPECT_EQ(images.back().encoding, "jpeg");
  EXPECT_EQ(images.back().width, 60);
  EXPECT_TRUE(fs::is_empty(dir_.file("tmp")));
}

// The metafile player is a module loaded only for metafiles: the engine
// itself links none of cairo's libraries, and an engine whose directory lacks
// the module says so for a metafile and still converts the other pages.
TEST_F(PrepareRun, MetafilePlayerIsAModuleTheEngineCanDoWithout) {
  std::string dynamic;
  ASSERT_EQ(run({"readelf", "-d", VORLENT_PATH}, &dynamic), 0) << dynamic;
  ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
  for (const char* library : {"libcairo", "libfontconfig", "libfreetype", "libpixman", "libX11", "libxcb"})
    EXPECT_EQ(dynamic.find(library), std::string::npos) << library << " in\n" << dynamic;

  fs::create_directories(dir_.file("alone"));
  const std::string alone = dir_.file("alone/vorlent");
  fs::copy_file(VORLENT_PATH, alone);
  write_file(in("tall.emf"), emf_bytes(5000, 10000, 0, 0, 250, 500));
  std::vector<uint8_t> colour = colour_pixels(60, 40);
  Magick::Image png(60, 40, "RGB", Magick::CharPixel, colour.data());
  png.write("PNG:" + in("colour.png"));
  ASSERT_EQ(vorlent({"-o", dir_.file("m.pdf"), in("tall.emf"), in("colour.png")}, alone), 0) << output_;
  EXPECT_TRUE(said("[failed] " + in("tall.emf"))) << output_;
  EXPECT_TRUE(said("[OK] " + in("colour.png"))) << output_;
  const std::string complaint = "cannot draw metafile " + in("tall.emf") + ": ";
  const size_t at = output_.find(complaint);
  ASSERT_NE(at, std::string::npos) << output_;
  EXPECT_NE(output_.find("libmetafile.so", at), std::string::npos) << output_;
  EXPECT_EQ(images_of(dir_.file("m.pdf")).size(), 1u);
  EXPECT_TRUE(fs::is_empty(dir_.file("tmp")));
  // Only the copied engine and what the run was asked to write.
  EXPECT_EQ(names_in(dir_.file("alone")), std::set<std::string>{alone});
}

// A metafile of a few bytes declaring a picture of 26000 x 26000 pixels is
// refused before it is drawn: no gigabytes of memory, no huge bitmap file,
// and the converters do not draw it either. The run goes on.
TEST_F(PrepareRun, MetafileDeclaringAHugePictureFails) {
  write_file(in("huge.wmf"), wmf_bytes(26000, 26000, 0, 0, 100, 100, 96));
  write_file(in("half.wmf"), wmf_bytes(1440, 2880, 0, 0, 720, 2880));
  // Drawing it would take gigabytes of memory and write a bitmap of 2 GB.
  // The address-space limit is left out under AddressSanitizer, whose
  // shadow memory alone is larger.
#if defined(__SANITIZE_ADDRESS__)
  const std::string limited = "--as=unlimited";
#else
  const std::string limited = "--as=" + std::to_string(1536ull << 20);
#endif
  const std::string file_size = "--fsize=" + std::to_string(64ull << 20);
  ASSERT_EQ(
      vorlent({limited, file_size, VORLENT_PATH, "-o", dir_.file("h.pdf"), in("huge.wmf"), in("half.wmf")}, "prlimit"),
      0)
      << output_;
  EXPECT_TRUE(said("[failed] " + in("huge.wmf"))) << output_;
  EXPECT_TRUE(said("[OK] " + in("half.wmf"))) << output_;
  EXPECT_EQ(images_of(dir_.file("h.pdf")).size(), 1u);
  EXPECT_TRUE(fs::is_empty(dir_.file("tmp")));
}

// A file named like a raster image but holding a drawing that points at
// another local picture: the converters refuse it, so that picture never
// reaches the PDF.
TEST_F(PrepareRun, PcxHoldingSvgIsNotConverted) {
  Magick::Image(Magick::Geometry(40, 30), "red").write(dir_.file("private.png"));
  write_file(in("x.pcx"),
             "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
             "width=\"40\" height=\"30\"><image width=\"40\" height=\"30\" xlink:href=\"" +
                 dir_.file("private.png") + "\"/></svg>\n");
  std::vector<uint8_t> colour = colour_pixels(60, 40);
  Magick::Image(60, 40, "RGB", Magick::CharPixel, colour.data()).write("BMP3:" + in("good.bmp"));
  ASSERT_EQ(vorlent({"-o", dir_.file("s.pdf"), in("x.pcx"), in("good.bmp")}), 0) << output_;
  EXPECT_TRUE(said("[failed] " + in("x.pcx"))) << output_;
  EXPECT_TRUE(said("[OK] " + in("good.bmp"))) << output_;
  std::vector<PdfImage> images = images_of(dir_.file("s.pdf"));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].width, 60);
  EXPECT_TRUE(fs::is_empty(dir_.file("tmp")));
}

namespace {

// A bilevel page of 1700 x 2200 with blocks of text size and specks.
Page speckled_page(Page* expected) {
  Page page(1700, 2200);
  *expected = Page(1700, 2200);
  for (int y = 150; y < 2050; y += 90)
    for (int x = 120; x < 1550; x += 70) {
      page.fill(x, y, 40, 30);
      expected->fill(x, y, 40, 30);
      page.set(x + 55, y + 50, true);  // a speck beside each block
      page.fill(x + 50, y + 70, 2, 1);
    }
  return page;
}

// A Group 4 TIFF of page at 300 dpi, or without a resolution.
void write_tiff(const Page& page, const std::string& path, bool resolution = true) {
  Magick::Image image = magick_of(page);
  if (resolution) {
    image.resolutionUnits(Magick::PixelsPerInchResolution);
    image.density(Magick::Geometry(300, 300));
  }
  image.compressType(Magick::Group4Compression);
  image.write("TIFF:" + path);
}

}  // namespace

TEST_F(PrepareRun, DespeckleRemovesSpecksOnACopyAndKeepsTheResolution) {
  Page expected(1, 1);
  Page page = speckled_page(&expected);
  write_tiff(page, in("scan.tif"));
  const std::string original = read_file(in("scan.tif"));

  // A small page without a resolution: taken at 300 dpi before and after.
  Page small(640, 400);
  small.fill(100, 100, 40, 30);
  small.set(300, 300, true);
  write_tiff(small, in("nores.tif"), false);
  const std::set<std::string> before = names_in(dir_.file("in"));

  ASSERT_EQ(vorlent({"-c", "-r", "-1", "-o", dir_.file("c.pdf"), in("scan.tif"), in("nores.tif")}), 0) << output_;
  EXPECT_TRUE(said("[OK] " + in("scan.tif"))) << output_;
  std::vector<std::string> files = extract(dir_.file("c.pdf"));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(page_of_file(files[0]).black, expected.black);
  EXPECT_EQ(page_of_file(files[1]).count(0, 0, 640, 400), 40 * 30);
  // The pages keep their sizes at 300 dpi.
  std::string info;
  ASSERT_EQ(run({"pdfinfo", "-f", "1", "-l", "2", dir_.file("c.pdf")}, &info), 0);
  const double sizes[2][2] = {{408, 528}, {153.6, 96}};
  size_t at = 0;
  for (const auto& size : sizes) {
    at = info.find("size:", at);
    ASSERT_NE(at, std::string::npos) << info;
    double page_width = 0, page_height = 0;
    ASSERT_EQ(sscanf(info.c_str() + at, "size: %lf x %lf", &page_width, &page_height), 2);
    EXPECT_NEAR(page_width, size[0], 0.01) << info;
    EXPECT_NEAR(page_height, size[1], 0.01) << info;
    ++at;
  }
  // The input itself is untouched and nothing was left beside it.
  EXPECT_EQ(read_file(in("scan.tif")), original);
  EXPECT_EQ(names_in(dir_.file("in")), before);
  EXPECT_TRUE(fs::is_empty(dir_.file("tmp")));
}

TEST_F(PrepareRun, DeskewStraightensATurnedPage) {
  write_tiff(bars_page(1700, 2200, 3.0), in("turned.tif"));
  ASSERT_EQ(vorlent({"-s", "-o", dir_.file("s.pdf"), in("turned.tif")}), 0) << output_;
  std::vector<std::string> files = extract(dir_.file("s.pdf"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_LT(std::fabs(skew_degrees(page_of_file(files[0]))), 0.3);
}

TEST_F(PrepareRun, BlackThenWhiteBitmapStaysBlackWhenCleaned) {
  Page expected(1, 1);
  Page page = speckled_page(&expected);
  write_file(in("inverse.bmp"), bmp1_bytes(page, true));
  ASSERT_EQ(vorlent({"-c", "-o", dir_.file("i.pdf"), in("inverse.bmp")}), 0) << output_;
  std::vector<std::string> files = extract(dir_.file("i.pdf"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(page_of_file(files[0]).black, expected.black);
}

TEST_F(PrepareRun, ColourPagesAreLeftAsTheyCame) {
  std::vector<uint8_t> colour = colour_pixels(300, 200);
  Magick::Image image(300, 200, "RGB", Magick::CharPixel, colour.data());
  image.write(in("colour.png"));
  ASSERT_EQ(vorlent({"-o", dir_.file("plain.pdf"), in("colour.png")}), 0) << output_;
  ASSERT_EQ(vorlent({"-c", "-s", "-o", dir_.file("cleaned.pdf"), in("colour.png")}), 0) << output_;
  std::vector<std::string> plain = extract(dir_.file("plain.pdf"));
  std::vector<std::string> cleaned = extract(dir_.file("cleaned.pdf"));
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(cleaned.size(), 1u);
  EXPECT_EQ(read_file(cleaned[0]), read_file(plain[0]));
}

// vorlent on its own, without the converters and libraries beside it: files
// nobody can read fail alone, cleaning is skipped and the page placed.
TEST_F(PrepareRun, MissingOutsideComponentsFailCleanly) {
  test_support::EngineSandbox sandbox("alone");
  const std::string alone = sandbox.engine();
  std::vector<uint8_t> colour = colour_pixels(60, 40);
  Magick::Image bmp(60, 40, "RGB", Magick::CharPixel, colour.data());
  bmp.write("BMP3:" + in("colour.bmp"));
  bmp.write(in("colour.png"));
  ASSERT_EQ(vorlent({"-o", dir_.file("a.pdf"), in("colour.bmp"), in("colour.png")}, alone), 0) << output_;
  EXPECT_TRUE(said("[failed] " + in("colour.bmp"))) << output_;
  EXPECT_TRUE(said("[OK] " + in("colour.png"))) << output_;

  // The library alone converts; so does the program on PATH, but not one in
  // the current directory.
  ASSERT_TRUE(sandbox.add_companion("libImgDll.so", true));
  ASSERT_EQ(vorlent({"-o", dir_.file("l.pdf"), in("colour.bmp")}, alone), 0) << output_;
  EXPECT_TRUE(said("[OK] " + in("colour.bmp"))) << output_;
  fs::remove(sandbox.bin("libImgDll.so"));
  fs::create_directories(dir_.file("here"));
  fs::copy_file(CONVERT_PATH, dir_.file("here/_convert"));
  // Its only input fails: no page, so the run ends with 1 and writes no document.
  ASSERT_EQ(vorlent({"-o", dir_.file("h.pdf"), in("colour.bmp")}, alone, dir_.file("here")), 1) << output_;
  EXPECT_TRUE(said("[failed] " + in("colour.bmp"))) << output_;
  extra_env_ = {"PATH=" + dir_.file("here") + ":/usr/bin:/bin"};
  ASSERT_EQ(vorlent({"-o", dir_.file("p.pdf"), in("colour.bmp")}, alone), 0) << output_;
  EXPECT_TRUE(said("[OK] " + in("colour.bmp"))) << output_;
  extra_env_.clear();

  // With the converter but without the cleaning libraries.
  ASSERT_TRUE(sandbox.add_companion("_convert", true));
  Page expected(1, 1);
  Page page = speckled_page(&expected);
  write_tiff(page, in("scan.tif"));
  ASSERT_EQ(vorlent({"-c", "-s", "-o", dir_.file("b.pdf"), in("scan.tif")}, alone), 0) << output_;
  EXPECT_TRUE(said("[OK] " + in("scan.tif"))) << output_;
  std::vector<std::string> files = extract(dir_.file("b.pdf"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(page_of_file(files[0]).black, page.black);
}

// With -n 0 a ".BKI" image beside the page replaces it; cleaning must not
// take the page away from it.
TEST_F(PrepareRun, CleanedPageStillTakesItsReplacement) {
  Page page(640, 400);
  page.fill(100, 100, 40, 30);
  page.set(300, 300, true);
  write_tiff(page, in("scan.tif"));
  Page replacement(640, 400);
  replacement.fill(200, 50, 300, 200);
  write_tiff(replacement, in("scan_pg_0.BKI"));
  ASSERT_EQ(vorlent({"-c", "-n", "0", "-o", dir_.file("r.pdf"), in("scan.tif")}), 0) << output_;
  std::vector<std::string> files = extract(dir_.file("r.pdf"));
  ASSERT_EQ(files.size(), 1u) << output_;
  EXPECT_EQ(page_of_file(files[0]).black, replacement.black);
}

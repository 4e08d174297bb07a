// Searchable pages end to end: vorlent with -x converts rendered text pages
// through the real OCR program; the PDFs are read back with poppler and qpdf.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/text/text_test_util.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = TEXT_TEST_DATA;

struct Box {
  double x0, y0, x1, y1;
  std::string text;
};

// Word boxes of a clean bilevel page found from its ink alone: text lines are
// runs of rows with ink, words runs of columns with ink within a line, split
// at gaps of at least min_gap pixels. In pixels, in reading order.
std::vector<Box> ink_words(const std::string& tiff_path, int min_gap) {
  std::vector<Box> boxes;
  TIFF* tiff = TIFFOpen(tiff_path.c_str(), "r");
  if (!tiff) return boxes;
  uint32_t width = 0, height = 0;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  std::vector<std::vector<bool>> ink(height, std::vector<bool>(width));
  std::vector<unsigned char> row(TIFFScanlineSize(tiff));
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) break;
    for (uint32_t x = 0; x < width; ++x) {
      bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
      ink[y][x] = photometric == PHOTOMETRIC_MINISWHITE ? bit : !bit;
    }
  }
  TIFFClose(tiff);

  auto row_has_ink = [&](uint32_t y) {
    for (bool b : ink[y])
      if (b) return true;
    return false;
  };
  for (uint32_t y = 0; y < height;) {
    if (!row_has_ink(y)) {
      ++y;
      continue;
    }
    uint32_t top = y;
    // A line ends at a gap of blank rows as tall as the word gap.
    uint32_t bottom = y, blank = 0;
    for (; y < height && blank < static_cast<uint32_t>(min_gap); ++y) {
      if (row_has_ink(y)) {
        bottom = y;
        blank = 0;
      } else {
        ++blank;
      }
    }
    int start = -1, last = -1;
    for (uint32_t x = 0; x <= width; ++x) {
      bool any = false;
      for (uint32_t r = top; x < width && r <= bottom && !any; ++r) any = ink[r][x];
      if (any) {
        if (start < 0) start = static_cast<int>(x);
        last = static_cast<int>(x);
      } else if (start >= 0 && (x == width || static_cast<int>(x) - last > min_gap)) {
        boxes.push_back({double(start), double(top), double(last + 1), double(bottom + 1), ""});
        start = -1;
      }
    }
  }
  return boxes;
}

// The words of "pdftotext -bbox", in points from the top-left corner.
std::vector<Box> pdf_words(const std::string& pdf) {
  std::string html;
  EXPECT_EQ(program_run({"pdftotext", "-bbox", "-enc", "UTF-8", pdf, "-"}, &html), 0);
  std::vector<Box> words;
  static const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    words.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
  }
  return words;
}

std::string pdf_text(const std::string& pdf) {
  std::string text;
  EXPECT_EQ(program_run({"pdftotext", "-enc", "UTF-8", pdf, "-"}, &text), 0);
  return text;
}

// The page rendered as grey pixels.
std::string pdf_render(const std::string& pdf) {
  test_support::RenderOptions options;
  options.dpi = 72;
  options.grey = true;
  std::string pixels = test_support::pdf_render_pnm(pdf, 1, options);
  EXPECT_FALSE(pixels.empty()) << "pdftoppm " << pdf;
  return pixels;
}

// A directory with its own copy of the engine beside the OCR program, so that
// each test has its own configuration file; LUMETRA_ROOT is dir/root.
class OcrPages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.add_companion("OCREng")); }
  void config(const std::string& lines) { dir.config("[Format]\n" + lines); }
  std::string page(const char* name) {
    std::string path = dir.file(name);
    fs::copy_file(kData + "/" + name, path, fs::copy_options::overwrite_existing);
    return path;
  }
  int vorlent(const std::vector<std::string>& args, std::string* messages = nullptr) {
    test_support::RunResult result = dir.run(args);
    if (messages) *messages = result.err;
    return result.exit_code;
  }
  test_support::EngineSandbox dir;
};

TEST_F(OcrPages, LatinWordsAreFoundAtTheirPlacesAndInvisible) {
  std::string tif = page("latin.tif");
  std::string pdf = dir.file("ocr.pdf");
  std::string messages;
  ASSERT_EQ(vorlent({"-x", "1", "-r", "-1", "-o", pdf, tif}, &messages), 0) << messages;
  EXPECT_TRUE(qpdf_clean(pdf));
  EXPECT_FALSE(file_exists(dir.file("latin.txt"))) << "the word file is removed";

  std::string text = pdf_text(pdf);
  EXPECT_NE(text.find("The quick brown fox jumps over the lazy dog."), std::string::npos) << text;
  EXPECT_NE(text.find("Please return the signed copy before Friday."), std::string::npos) << text;

  // Each word where the page shows it: the ink boxes of the scan (300 dpi,
  // so 0.24 points per pixel) against the boxes poppler reports.
  std::vector<Box> ink = ink_words(tif, 12);
  std::istringstream source(file_read(kData + "/latin.utf8"));
  std::vector<std::string> expected;
  for (std::string w; source >> w;) expected.push_back(w);
  ASSERT_EQ(ink.size(), expected.size());
  std::vector<Box> words = pdf_words(pdf);
  size_t placed = 0;
  for (size_t i = 0; i < ink.size(); ++i) {
    for (const Box& w : words) {
      if (w.text != expected[i]) continue;
      if (std::abs(w.x0 - ink[i].x0 * 0.24) < 3 && std::abs(w.x1 - ink[i].x1 * 0.24) < 3 &&
          std::abs(w.y0 - ink[i].y0 * 0.24) < 4 && std::abs(w.y1 - ink[i].y1 * 0.24) < 4) {
        ++placed;
        break;
      }
    }
  }
  EXPECT_GE(placed * 10, ink.size() * 9) << placed << " of " << ink.size() << " words in place";

  // The text is invisible: the page looks exactly like the page without it.
  std::string plain = dir.file("plain.pdf");
  ASSERT_EQ(vorlent({"-r", "-1", "-o", plain, tif}), 0);
  EXPECT_EQ(pdf_text(plain).find_first_not_of(" \n\f"), std::string::npos);
  std::string without = pdf_render(plain);
  ASSERT_FALSE(without.empty());
  EXPECT_TRUE(pdf_render(pdf) == without);

  // Shown when the configuration says so.
  config("HideOCRedText=N\n");
  std::string visible = dir.file("visible.pdf");
  ASSERT_EQ(vorlent({"-x", "1", "-r", "-1", "-o", visible, tif}), 0);
  EXPECT_NE(pdf_text(visible).find("lazy dog."), std::string::npos);
  EXPECT_FALSE(pdf_render(visible) == without);
  EXPECT_FALSE(file_exists(dir.file("root/vorlent.log")));
}

TEST_F(OcrPages, ChineseTextIsExtracted) {
  struct Case {
    const char* language;
    const char* page;
    const char* source;
  };
  for (const Case& c : {Case{"0", "hans.tif", "hans.utf8"}, Case{"2", "hant.tif", "hant.utf8"}}) {
    std::string pdf = dir.file(std::string(c.page) + ".pdf");
    ASSERT_EQ(vorlent({"-x", c.language, "-r", "-1", "-o", pdf, page(c.page)}), 0) << c.page;
    EXPECT_TRUE(qpdf_clean(pdf));
    std::string text = pdf_text(pdf);
    std::string source = file_read(kData + "/" + c.source);
    int total = 0, found = 0;
    for (size_t i = 0; i + 3 <= source.size();) {
      if (source[i] == '\n') {
        ++i;
        continue;
      }
      ++total;
      found += text.find(source.substr(i, 3)) != std::string::npos;
      i += 3;
    }
    EXPECT_GE(found * 10, total * 8) << c.page << ":\n" << text;
  }
}

TEST_F(OcrPages, MissingOcrProgramLeavesThePageWithoutTextAndGoesOn) {
  config("OCRExe=NoSuchOcr\n");
  std::string first = page("latin.tif");
  std::string second = page("hans.tif");
  std::string pdf = dir.file("out.pdf");
  std::string messages;
  ASSERT_EQ(vorlent({"-x", "1", "-r", "-1", "-o", pdf, first, second}, &messages), 0) << messages;
  EXPECT_NE(messages.find("[OK] " + first), std::string::npos) << messages;
  EXPECT_NE(messages.find("[OK] " + second), std::string::npos) << messages;
  EXPECT_TRUE(qpdf_clean(pdf));
  EXPECT_EQ(pdf_text(pdf).find_first_not_of(" \n\f"), std::string::npos);
  EXPECT_EQ(file_read(dir.file("root/vorlent.log")), "[OCR Failed] " + first + "\n[OCR Failed] " + second + "\n");
  EXPECT_EQ(file_read(dir.file("root/tiff/latin.tif")), file_read(first));
  EXPECT_EQ(file_read(dir.file("root/tiff/hans.tif")), file_read(second));
}

TEST_F(OcrPages, PagesOfAMultiPageTiff) {
  std::string input = dir.file("multi.tif");
  ASSERT_EQ(program_run({"tiffcp", page("latin.tif"), page("hans.tif"), input}, nullptr), 0);
  std::string pdf = dir.file("out.pdf");

  // Recognition failing: every page is logged with the input's path, and
  // the whole input is kept.
  config("OCRExe=NoSuchOcr\n");
  ASSERT_EQ(vorlent({"-x", "1", "-r", "-1", "-o", pdf, input}), 0);
  EXPECT_EQ(file_read(dir.file("root/vorlent.log")), "[OCR Failed] " + input + "\n[OCR Failed] " + input + "\n");
  EXPECT_EQ(file_read(dir.file("root/tiff/multi.tif")), file_read(input));

  // Recognition working: each page carries its own words.
  config("OCRExe=OCREng\n");
  ASSERT_EQ(vorlent({"-x", "1", "-r", "-1", "-o", pdf, input}), 0);
  EXPECT_TRUE(qpdf_clean(pdf));
  std::string first, second;
  ASSERT_EQ(program_run({"pdftotext", "-f", "1", "-l", "1", pdf, "-"}, &first), 0);
  ASSERT_EQ(program_run({"pdftotext", "-f", "2", "-l", "2", "-enc", "UTF-8", pdf, "-"}, &second), 0);
  EXPECT_NE(first.find("lazy dog."), std::string::npos) << first;
  EXPECT_EQ(second.find("lazy"), std::string::npos) << second;
  // bin, root, the three images and the PDF: page and word files are gone
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 6);
}

TEST_F(OcrPages, ExistingWordFileIsUsedWithoutRunningTheProgram) {
  config("OCRExe=NoSuchOcr\n");
  std::string tif = page("latin.tif");
  file_write(dir.file("latin.txt"), "100,130,106,46,Prepared\n");
  std::string pdf = dir.file("out.pdf");
  ASSERT_EQ(vorlent({"-x", "1", "-r", "-1", "-o", pdf, tif}), 0);
  EXPECT_NE(pdf_text(pdf).find("Prepared"), std::string::npos);
  EXPECT_FALSE(file_exists(dir.file("root/vorlent.log")));
  // It was not made by the run: it stays.
  EXPECT_EQ(file_read(dir.file("latin.txt")), "100,130,106,46,Prepared\n");
}

}  // namespace

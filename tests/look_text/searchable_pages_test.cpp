// Searchable scans end to end: vorlent -x converts rendered text pages
// through the real OCR program, and every reader gets the text the page
// shows: English word for word, Chinese line for line, and pdf.js's find
// bar finds it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/look_text/readers.h"
#include "tests/text/text_test_util.h"

namespace {

namespace fs = std::filesystem;

// The committed pages: text/data has the English and traditional Chinese
// ones, look_text/data a simplified Chinese one.
const std::string kTextData = TEXT_TEST_DATA;
const std::string kLookTextData = LOOK_TEXT_DIR "/data";

std::vector<std::string> source_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(file_read(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// A copy of the engine beside the OCR program, so that the run finds it.
class SearchablePages : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.file("bin"));
    fs::copy_file(VORLENT_PATH, dir.file("bin/vorlent"));
    fs::create_symlink(OCRENG_PATH, dir.file("bin/OCREng"));
  }

  // The page converted with the OCR language; "" when the run failed.
  std::string searchable(const std::string& page, const char* language) {
    const std::string image = dir.file(fs::path(page).filename().string());
    fs::copy_file(page, image, fs::copy_options::overwrite_existing);
    const std::string pdf = image + ".pdf";
    std::string messages;
    const int code =
        program_run({dir.file("bin/vorlent"), "-x", language, "-r", "-1", "-o", pdf, image}, nullptr, &messages);
    EXPECT_EQ(code, 0) << messages;
    EXPECT_TRUE(qpdf_clean(pdf));
    return code == 0 ? pdf : std::string();
  }

  TempDir dir;
};

TEST_F(SearchablePages, EnglishScanReadsWordForWord) {
  const std::string pdf = searchable(kTextData + "/latin.tif", "1");
  ASSERT_FALSE(pdf.empty());
  for (const ReaderText& read : {poppler_read(pdf), mupdf_read(pdf), pypdf_read(pdf)}) {
    ASSERT_TRUE(read.available) << read.text;
    for (const std::string& line : source_lines(kTextData + "/latin.utf8")) EXPECT_TRUE(has_line(read, line));
  }
  PdfJsResult pdfjs = pdfjs_read(pdf, {"quick brown fox", "signed copy before Friday."});
  if (!pdfjs.read.available) GTEST_SKIP() << "pdf.js is not installed (scripts/setup.sh installs it)";
  for (const std::string& line : source_lines(kTextData + "/latin.utf8")) EXPECT_TRUE(has_line(pdfjs.read, line));
  EXPECT_EQ(pdfjs.found, (std::vector<int>{1, 1}));
}

TEST_F(SearchablePages, ChineseScansReadLineForLine) {
  struct Case {
    std::string page;
    const char* language;
    std::string source;
    std::vector<std::string> queries;
  };
  const Case cases[] = {
      {kLookTextData + "/prc.tif", "0", kLookTextData + "/prc.utf8", {"中华人民共和国", "北京"}},
      {kTextData + "/hant.tif", "2", kTextData + "/hant.utf8", {"資料中心", "簽字"}},
  };
  bool pdfjs_installed = true;
  for (const Case& c : cases) {
    const std::string pdf = searchable(c.page, c.language);
    ASSERT_FALSE(pdf.empty()) << c.page;
    const std::vector<std::string> lines = source_lines(c.source);
    for (const ReaderText& read : {poppler_read(pdf), mupdf_read(pdf)}) {
      ASSERT_TRUE(read.available) << read.text;
      for (const std::string& line : lines) EXPECT_TRUE(has_line(read, line));
    }
    PdfJsResult pdfjs = pdfjs_read(pdf, c.queries);
    pdfjs_installed = pdfjs.read.available;
    if (!pdfjs_installed) continue;
    for (const std::string& line : lines) EXPECT_TRUE(has_line(pdfjs.read, line));
    EXPECT_EQ(pdfjs.found, std::vector<int>(c.queries.size(), 1)) << pdfjs.read.text;
  }
  if (!pdfjs_installed) GTEST_SKIP() << "pdf.js is not installed: poppler and MuPDF only";
}

}  // namespace

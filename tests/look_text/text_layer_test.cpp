// The OCR text layer as readers take it: word files with known words and
// boxes go through the engine's text layer into a PDF, which poppler,
// MuPDF, pypdf and pdf.js read back. English words come out with single
// spaces in reading order, Chinese lines as they were written, Latin letters
// inside them as themselves, and pdf.js's find bar finds what the page shows.

#include <gtest/gtest.h>

#include "engine/page/ocr_layer.h"
#include "pdfwriter/text/text.h"
#include "tests/look_text/readers.h"
#include "tests/text/text_test_util.h"

namespace {

constexpr float kScale = 0.24f;  // points per pixel at 300 dpi
constexpr int kImageHeight = 3300;

// One word of a fixture line: the gap in pixels before it (after the
// previous word's right edge) and its text in UTF-8.
struct FixtureWord {
  int gap;
  std::string text;
};

// Width of a word in pixels: an em (the line height) for each Chinese
// character, half of one for each ASCII character.
int word_width(const std::string& utf8, int height) {
  int width = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) width += height / 2;
    if (byte >= 0xE0) width += height;  // the lead byte of a three-byte character
  }
  return width;
}

// The word file lines of one text line, its words in the charset.
std::string word_lines(int top, int height, const std::vector<FixtureWord>& words, const char* charset) {
  std::string lines;
  int left = 200;
  for (const FixtureWord& word : words) {
    left += word.gap;
    const int width = word_width(word.text, height);
    lines += std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(width) + "," +
             std::to_string(height) + "," + text_encode(word.text, charset) + "\n";
    left += width;
  }
  return lines;
}

// A page of the image's size carrying the text layer of the word file, as
// the engine writes it for the OCR language, compressed as usual.
std::string layer_pdf(const TempDir& dir, const std::string& name, const std::string& lines, int language) {
  const std::string words = dir.file(name + ".txt");
  file_write(words, lines);
  const std::string pdf = dir.file(name + ".pdf");
  {
    TestDoc doc(pdf.c_str(), true);
    page_begin(doc, 2550 * kScale, kImageHeight * kScale);
    ocr_text_layer(doc, OcrPage{dir.file(name + ".tif"), words, false, language}, kImageHeight, kScale, kScale,
                   "page.tif");
    page_end(doc);
    doc_close(doc);
  }
  return pdf;
}

struct EnglishLine {
  std::vector<FixtureWord> words;
  std::string expected;
};

// Ordinary gaps, narrow and wide ones, a tab stop and overlapping boxes:
// each reads as one space.
const std::vector<EnglishLine> kEnglish = {
    {{{0, "The"},
      {14, "quick"},
      {14, "brown"},
      {14, "fox"},
      {14, "jumps"},
      {14, "over"},
      {14, "the"},
      {14, "lazy"},
      {14, "dog."}},
     "The quick brown fox jumps over the lazy dog."},
    {{{0, "Invoices,"}, {3, "letters"}, {60, "and"}, {14, "contracts"}, {2, "arrive"}, {30, "by"}, {14, "fax."}},
     "Invoices, letters and contracts arrive by fax."},
    {{{0, "Total:"}, {14, "1,234.56"}, {400, "EUR"}}, "Total: 1,234.56 EUR"},
    {{{0, "Please"}, {-4, "return"}, {14, "the"}, {0, "signed"}, {14, "copy."}}, "Please return the signed copy."},
};

std::string english_pdf(const TempDir& dir) {
  std::string lines;
  int top = 300;
  for (const EnglishLine& line : kEnglish) {
    lines += word_lines(top, 40, line.words, "WINDOWS-1252");
    top += 80;
  }
  return layer_pdf(dir, "english", lines, 1);
}

TEST(EnglishTextLayer, EveryReaderGetsTheWordsWithSingleSpaces) {
  TempDir dir;
  const std::string pdf = english_pdf(dir);
  EXPECT_TRUE(qpdf_clean(pdf));
  for (const ReaderText& read : {poppler_read(pdf), mupdf_read(pdf), pypdf_read(pdf)}) {
    ASSERT_TRUE(read.available) << read.text;
    for (const EnglishLine& line : kEnglish) EXPECT_TRUE(has_line(read, line.expected));
  }
}

TEST(EnglishTextLayer, PdfJsFindsPhrasesAcrossWords) {
  TempDir dir;
  const std::string pdf = english_pdf(dir);
  PdfJsResult result = pdfjs_read(
      pdf, {"quick brown fox", "lazy dog.", "letters and contracts", "1,234.56 EUR", "Please return", "quickbrown"});
  if (!result.read.available) GTEST_SKIP() << "pdf.js is not installed (scripts/setup.sh installs it)";
  for (const EnglishLine& line : kEnglish) EXPECT_TRUE(has_line(result.read, line.expected));
  EXPECT_EQ(result.found, (std::vector<int>{1, 1, 1, 1, 1, 0})) << result.read.text;
}

struct ChineseLayer {
  int language;
  const char* charset;
  std::vector<std::vector<FixtureWord>> lines;
  std::vector<std::string> expected;
};

// The pieces as the OCR program gives them: Chinese runs apart by small
// gaps, Latin words and numbers among them.
const ChineseLayer kSimplified = {
    0,
    "GBK",
    {{{0, "中华"}, {8, "人民"}, {14, "共和国"}},
     {{0, "发票号码"}, {10, "ABC123"}},
     {{0, "客户"}, {6, "Acme"}, {20, "Corp"}, {6, "公司"}},
     {{0, "版本"}, {12, "2.5"}, {12, "已发布"}}},
    {"中华人民共和国", "发票号码ABC123", "客户Acme Corp公司", "版本2.5已发布"},
};

const ChineseLayer kTraditional = {
    2,
    "BIG5",
    {{{0, "中華"}, {8, "民國"}},
     {{0, "發票號碼"}, {10, "ABC123"}},
     {{0, "客戶"}, {6, "Acme"}, {20, "Corp"}, {6, "公司"}},
     {{0, "版本"}, {12, "2.5"}, {12, "已發佈"}}},
    {"中華民國", "發票號碼ABC123", "客戶Acme Corp公司", "版本2.5已發佈"},
};

// The layer's lines, then a line of two columns far apart.
std::string chinese_pdf(const TempDir& dir, const ChineseLayer& layer) {
  std::string lines;
  int top = 300;
  for (const auto& line : layer.lines) {
    lines += word_lines(top, 60, line, layer.charset);
    top += 120;
  }
  lines += word_lines(top, 60, {{0, "姓名"}, {600, "日期"}}, layer.charset);
  return layer_pdf(dir, "chinese" + std::to_string(layer.language), lines, layer.language);
}

TEST(ChineseTextLayer, ReadersGetTheLinesAsWritten) {
  for (const ChineseLayer* layer : {&kSimplified, &kTraditional}) {
    TempDir dir;
    const std::string pdf = chinese_pdf(dir, *layer);
    EXPECT_TRUE(qpdf_clean(pdf));
    // pypdf (3.4 in Debian 12) does not implement these CMaps: it reads the
    // codes byte by byte and is left out here.
    for (const ReaderText& read : {poppler_read(pdf), mupdf_read(pdf)}) {
      ASSERT_TRUE(read.available) << read.text;
      for (const std::string& line : layer->expected) EXPECT_TRUE(has_line(read, line)) << layer->charset;
      // Columns far apart stay apart.
      EXPECT_EQ(read.text.find("姓名日期"), std::string::npos) << read.reader << ":\n" << read.text;
      EXPECT_NE(read.text.find("姓名"), std::string::npos) << read.reader << ":\n" << read.text;
    }
  }
}

TEST(ChineseTextLayer, PdfJsFindsWhatThePageShows) {
  for (const ChineseLayer* layer : {&kSimplified, &kTraditional}) {
    TempDir dir;
    const std::string pdf = chinese_pdf(dir, *layer);
    PdfJsResult result = pdfjs_read(pdf, {layer->expected[0], "Acme Corp", "ABC123", "2.5", "AcmeCorp"});
    if (!result.read.available) GTEST_SKIP() << "pdf.js is not installed (scripts/setup.sh installs it)";
    for (const std::string& line : layer->expected) EXPECT_TRUE(has_line(result.read, line)) << layer->charset;
    EXPECT_EQ(result.found, (std::vector<int>{1, 1, 1, 1, 0})) << result.read.text;
  }
}

}  // namespace

// The OCR text layer inside the engine: word file lines, line grouping, the
// text written for the words, the word files found beside a page (the text
// of a split input's first page), and the failure log and collection
// directory.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/page/ocr_layer.h"
#include "engine/page/work_dir.h"
#include "platform/run_files.h"
#include "tests/text/text_test_util.h"

namespace {

TEST(OcrLineParse, KeepsOnlyUsableLines) {
  struct Case {
    const char* line;
    bool kept;
    OcrWord word;
  };
  const Case cases[] = {
      {"100,50,80,20,Hello", true, {100, 50, 80, 20, "Hello"}},
      {"5,5,10,10", true, {5, 5, 10, 10, " "}},
      {"5,5,10,10,", true, {5, 5, 10, 10, " "}},
      {"1,2,3,4,two words", true, {1, 2, 3, 4, "two"}},
      {"1,2,3,4,word\r", true, {1, 2, 3, 4, "word"}},
      {"0,0,-3,-4,x", true, {0, 0, -3, -4, "x"}},
      {"1,2,3,4, \tpadded", true, {1, 2, 3, 4, "padded"}},
      {"99999999999,1,1,1,big", true, {2147483647, 1, 1, 1, "big"}},
      {"-1,5,10,10,x", false, {}},
      {"5,-1,10,10,x", false, {}},
      {"5,5,10", false, {}},
      {"", false, {}},
      {"a,b,c,d,e", false, {}},
      {"1;2;3;4;x", false, {}},
  };
  for (const Case& c : cases) {
    OcrWord word;
    ASSERT_EQ(ocr_line_parse(c.line, &word), c.kept) << c.line;
    if (!c.kept) continue;
    EXPECT_EQ(word.left, c.word.left) << c.line;
    EXPECT_EQ(word.top, c.word.top) << c.line;
    EXPECT_EQ(word.width, c.word.width) << c.line;
    EXPECT_EQ(word.height, c.word.height) << c.line;
    EXPECT_EQ(word.word, c.word.word) << c.line;
  }

  OcrWord word;
  ASSERT_TRUE(ocr_line_parse("1,2,3,4," + std::string(600, 'w'), &word));
  EXPECT_EQ(word.word.size(), kOcrWordMax);
}

TEST(OcrWordsGroup, WordsOfALineShareTopAndHeight) {
  std::vector<OcrWord> words = {
      {0, 50, 10, 20, "a"}, {20, 56, 10, 24, "b"}, {40, 80, 10, 20, "c"}, {60, 70, 10, 30, "d"}, {0, 200, 10, 10, "e"},
  };
  EXPECT_EQ(ocr_words_group(&words), (std::vector<size_t>{0, 2, 4}));  // where each line starts
  const int expected[][2] = {{50, 24}, {50, 24}, {70, 30}, {70, 30}, {200, 10}};
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].top, expected[i][0]) << words[i].word;
    EXPECT_EQ(words[i].height, expected[i][1]) << words[i].word;
  }
}

class OcrTextLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    page_begin(doc, 240, 240);
    doc.mark();
  }

  // The text written for a word file with these lines, made by the run
  // (owned) or found beside the page.
  std::string layer(const std::string& lines, int language, float height = 1000, float scale = 0.24f,
                    bool owned = true) {
    file_write(dir.file("page.txt"), lines);
    doc.mark();
    if (owned) run_file_add(dir.file("page.txt"));
    ocr_text_layer(doc, OcrPage{dir.file("page.tif"), dir.file("page.txt"), owned, language}, height, scale, scale,
                   "page.tif");
    return doc.since_mark();
  }
  TempDir dir;
  TestDoc doc;
};

TEST_F(OcrTextLayer, WordAtItsPlaceInItsHeightAndInvisible) {
  std::string content = layer("100,50,80,20,Hello\n", 1);
  // size 20 x 0.24 plus the default adjustment of 4 for Latin text; the
  // word scaled to its 80 pixels: 19.2 / (5 x 0.6 x 8.8) = 72.7273 %
  EXPECT_EQ(content, "BT\n3 Tr\n/F0 8.8 Tf\n72.7273 Tz\n1 0 0 1 24 224 Tm\n8.8 TL\n(Hello)Tj\n0 Tr\n");
  EXPECT_FALSE(file_exists(dir.file("page.txt")));
  EXPECT_TRUE(doc.reports().list.empty());

  // Chinese text: no adjustment, the CJK font of the language.
  content = layer("100,50,80,20,\xD6\xD0\n", 0);
  EXPECT_NE(content.find("/F1 4.8 Tf\n"), std::string::npos) << content;
  EXPECT_NE(content.find("1 0 0 1 24 224 Tm\n"), std::string::npos) << content;
  EXPECT_EQ(doc.get()->fonts.fonts[1].kind, PDF_FONT_CID);
}

TEST_F(OcrTextLayer, FontSetOncePerLine) {
  std::string content = layer(
      "10,50,40,20,one\n60,56,40,24,two\n10,100,40,20,three\n60,101,40,20,four\n"
      "5,5,10,10\n",
      1);
  EXPECT_EQ(count_of(content, " Tf\n"), 3u) << content;          // the two lines, then the blank's line
  EXPECT_EQ(count_of(content, "/F0 9.76 Tf\n"), 1u) << content;  // 24 x 0.24 + 4
  EXPECT_EQ(count_of(content, "Tj\n"), 5u);
  EXPECT_NE(content.find("( )Tj\n"), std::string::npos);
  // one and two share the line's top and height: the same baseline,
  // (1000 - 50 - 24 + 2) x 0.24 + 0.5 cut to 223
  EXPECT_EQ(count_of(content, " 223 Tm\n"), 2u) << content;
}

TEST_F(OcrTextLayer, WordFileFoundBesideThePageIsKept) {
  std::string content = layer("100,50,80,20,Hello\n", 1, 1000, 0.24f, false);
  EXPECT_NE(content.find("(Hello)Tj\n"), std::string::npos) << content;
  EXPECT_EQ(file_read(dir.file("page.txt")), "100,50,80,20,Hello\n");
}

TEST_F(OcrTextLayer, EmptyOrUnusableFileGivesNoTextAndIsDeleted) {
  EXPECT_EQ(layer("", 1), "");
  EXPECT_EQ(layer("garbage\n-1,5,10,10,x\n", 1), "");
  EXPECT_FALSE(file_exists(dir.file("page.txt")));
  EXPECT_EQ(doc.get()->fonts.count, 0);
  // An OCR language without a font: the words are left out.
  EXPECT_EQ(layer("1,2,3,4,x\n", 7), "");
  EXPECT_FALSE(file_exists(dir.file("page.txt")));
  EXPECT_FALSE(file_exists(dir.file("root/vorlent.log")));
}

TEST_F(OcrTextLayer, MissingTextFileIsLoggedAndTheInputKept) {
  std::string input = dir.file("scan.tif");
  file_write(input, "whole input");
  std::string page = dir.file("scan_pg_1.tif");
  file_write(page, "page");
  ocr_text_layer(doc, OcrPage{page, "", false}, 1000, 0.24f, 0.24f, (input + "(page:2)").c_str());
  ocr_text_layer(doc, OcrPage{page, dir.file("missing.txt"), true}, 1000, 0.24f, 0.24f, (input + "(page:3)").c_str());
  EXPECT_EQ(doc.since_mark(), "");
  EXPECT_EQ(file_read(dir.file("root/vorlent.log")), "[OCR Failed] " + input + "\n[OCR Failed] " + input + "\n");
  EXPECT_EQ(file_read(dir.file("root/tiff/scan.tif")), "whole input");

  // An input that is already in the collection directory is not copied onto itself.
  std::string collected = dir.file("root/tiff/scan.tif");
  ocr_text_layer(doc, OcrPage{collected, "", false}, 1000, 0.24f, 0.24f, collected.c_str());
  EXPECT_EQ(file_read(collected), "whole input");
}

TEST_F(OcrTextLayer, WordFilesBesideThePageAreTakenAsTheyAre) {
  // The first page of a split input takes the text of the whole input; the
  // page's own file is not looked at, and neither is changed.
  file_write(dir.file("scan.txt"), "1,2,3,4,whole\n");
  file_write(dir.file("scan_pg_0.txt"), "1,2,3,4,stale\n");
  WorkDir work;
  OcrPage page = run_ocr(dir.file("scan_pg_0.tif").c_str(), 1, 60000, &work);
  EXPECT_EQ(page.words, dir.file("scan.txt"));
  EXPECT_FALSE(page.words_owned);
  EXPECT_EQ(file_read(dir.file("scan_pg_0.txt")), "1,2,3,4,stale\n");
  // Other pages keep their own text.
  file_write(dir.file("scan_pg_1.txt"), "1,2,3,4,own\n");
  page = run_ocr(dir.file("scan_pg_1.tif").c_str(), 1, 60000, &work);
  EXPECT_EQ(page.words, dir.file("scan_pg_1.txt"));
  EXPECT_FALSE(page.words_owned);
  EXPECT_TRUE(work.path.empty()) << "the program was not run";
  EXPECT_EQ(ocr_text_path("/a.b/c"), "/a.b/c.txt");
  EXPECT_EQ(ocr_text_path("/a/page.tif"), "/a/page.txt");
}

TEST(OcrWordFile, UsableOnlyWhenEveryLineIsAWordLine) {
  TempDir dir;
  struct Case {
    const char* text;
    bool usable;
  } cases[] = {
      {"100,50,80,20,Hello\n", true},
      {"100,50,80,20,Hello\r\n5,5,10,10\r\n-1,5,10,10,x\n", true},  // a skipped line is still a word line
      {"100,50,80,20,Hello", true},                                 // no final line feed
      {"", false},
      {"Shopping list\nmilk\n", false},
      {"100,50,80,20,Hello\nremember the milk\n", false},
      {"100,50,80,20,Hello\n\n", false},  // a blank line
      {"12,5,2024,3 meeting\n", false},
      {"1,2,3\n", false},
  };
  for (const Case& c : cases) {
    file_write(dir.file("words.txt"), c.text);
    EXPECT_EQ(ocr_word_file_usable(dir.file("words.txt")), c.usable) << c.text;
  }
  EXPECT_FALSE(ocr_word_file_usable(dir.file("missing.txt")));
  EXPECT_FALSE(ocr_word_file_usable(dir.path()));
}

}  // namespace

// The OCR program: word encoding, and real runs on the test pages.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "tests/text/text_test_util.h"
#include "tools/ocreng/word_encoding.h"

namespace {

// Each case converts a UTF-8 word into the named encoding within max_bytes: a character the
// encoding lacks, invalid or cut-off UTF-8, and a space or tab each become one '?', and output
// stops before a character that would pass the byte limit.
TEST(WordEncode, CharactersMissingFromTheEncodingBecomeQuestionMarks) {
  struct Case {
    const char* utf8;
    const char* encoding;
    size_t max_bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"Caf\xC3\xA9", "WINDOWS-1252", 499, "Caf\xE9"},
      {"\xE2\x82\xAC"
       "5",
       "WINDOWS-1252", 499,
       "\x80"
       "5"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "WINDOWS-1252", 499, "??"},  // 中文
      {"\xE4\xB8\xAD\xE6\x96\x87", "GBK", 499, "\xD6\xD0\xCE\xC4"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "BIG5", 499, "\xA4\xA4\xA4\xE5"},
      {"\xE4\xBB\xAC", "BIG5", 499, "?"},  // 们: simplified only
      {"a\xFF"
       "b",
       "GBK", 499, "a?b"},                                 // not UTF-8
      {"a b\t", "WINDOWS-1252", 499, "a?b?"},              // a blank would end the word
      {"\xE4\xB8\xAD\xE6\x96\x87", "GBK", 3, "\xD6\xD0"},  // never half a character
      {"abcdef", "WINDOWS-1252", 4, "abcd"},
      {"\xE4\xB8", "GBK", 499, "?"},  // cut-off sequence
  };
  for (const Case& c : cases) {
    std::string out;
    // The call succeeds even when characters are replaced; only an encoding name that cannot be
    // opened makes it return false, as the final check shows.
    ASSERT_TRUE(word_encode(c.utf8, c.encoding, c.max_bytes, &out));
    EXPECT_EQ(out, c.expected) << c.utf8 << " -> " << c.encoding;
  }
  std::string out;
  EXPECT_FALSE(word_encode("a", "NO-SUCH-ENCODING", 10, &out));
}

// A white bilevel Group 4 page at 300 dpi.
bool tiff_write_blank(const std::string& path, uint32_t width, uint32_t height) {
  test_support::TiffFixture tiff;
  tiff.width = width;
  tiff.height = height;
  tiff.photometric = PHOTOMETRIC_MINISWHITE;
  tiff.compression = COMPRESSION_CCITTFAX4;
  tiff.xres = tiff.yres = 300;
  return test_support::tiff_fixture_write(path, tiff);
}

// One line of the word file that the program writes: the box in pixels, then the word.
struct WordLine {
  int left, top, width, height;
  std::string word;
};

std::vector<WordLine> word_file_read(const std::string& path) {
  std::vector<WordLine> words;
  std::istringstream in(file_read(path));
  std::string line;
  while (std::getline(in, line)) {
    WordLine w{};
    char word[512] = {0};
    // The word is taken up to the end of the line, spaces included, capped at 511 bytes so the
    // buffer keeps its terminator; a line without five fields fails the test but is still appended
    // with zeroed fields.
    if (std::sscanf(line.c_str(), "%d,%d,%d,%d,%511[^\n]", &w.left, &w.top, &w.width, &w.height, word) != 5)
      ADD_FAILURE() << "bad line: " << line;
    w.word = word;
    words.push_back(w);
  }
  return words;
}

// The Chinese word files hold GBK or BIG5 bytes, so they go through iconv before being compared
// with the UTF-8 source; the same scratch file is overwritten on each call.
std::string to_utf8(const std::string& bytes, const char* encoding, const TempDir& dir) {
  file_write(dir.file("encoded"), bytes);
  std::string out;
  EXPECT_EQ(program_run({"iconv", "-f", encoding, "-t", "UTF-8", dir.file("encoded")}, &out), 0);
  return out;
}

class OcrEngRun : public ::testing::Test {
 protected:
  // The program writes its words beside the image, with the extension replaced by .txt, and
  // reports the outcome only through its exit code.
  int run(const std::string& language, const std::string& image) {
    return program_run({OCRENG_PATH, language, image}, nullptr);
  }
  std::string page(const char* name) {
    std::string path = dir.file(name);
    // No overwrite option: copying the same page twice into one fixture's directory would throw.
    std::filesystem::copy_file(std::string(TEXT_TEST_DATA) + "/" + name, path);
    return path;
  }
  TempDir dir;
};

TEST_F(OcrEngRun, LatinPageGivesWordsWithBoxes) {
  ASSERT_EQ(run("1", page("latin.tif")), 0);
  std::vector<WordLine> words = word_file_read(dir.file("latin.txt"));
  std::set<std::string> found;
  for (const WordLine& w : words) {
    found.insert(w.word);
    EXPECT_GT(w.width, 0);
    EXPECT_GT(w.height, 0);
  }
  std::istringstream expected(file_read(std::string(TEXT_TEST_DATA) + "/latin.utf8"));
  std::string word;
  int total = 0, recognised = 0;
  while (expected >> word) {
    ++total;
    recognised += found.count(word) ? 1 : 0;
  }
  // Integer form of "at least 90 %": 18 of 20 gives 180 >= 180 and passes, while 17 gives 170 and
  // fails.
  EXPECT_GE(recognised * 10, total * 9) << recognised << " of " << total;

  // The first word of the page stands at its top-left corner.
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0].word, "The");
  EXPECT_NEAR(words[0].left, 100, 8);
  EXPECT_NEAR(words[0].top, 130, 8);
}

TEST_F(OcrEngRun, ChinesePagesAreWrittenInTheirFontsEncodings) {
  struct Case {
    const char* language;
    const char* page;
    const char* words;
    const char* source;
    const char* encoding;
  };
  for (const Case& c : {Case{"0", "hans.tif", "hans.txt", "hans.utf8", "GBK"},
                        Case{"2", "hant.tif", "hant.txt", "hant.utf8", "BIG5"}}) {
    ASSERT_EQ(run(c.language, page(c.page)), 0) << c.page;
    std::string text;
    // Words are joined with no separator, since the Chinese source has no spaces between
    // characters.
    for (const WordLine& w : word_file_read(dir.file(c.words))) text += w.word;
    std::string utf8 = to_utf8(text, c.encoding, dir);
    // Most characters of the page come back (each is 3 bytes in UTF-8).
    std::string source = file_read(std::string(TEXT_TEST_DATA) + "/" + c.source);
    int total = 0, recognised = 0;
    // Each character of the source is three bytes, so the loop steps by three; at a line feed, i
    // -= 2 combined with the loop's += 3 moves on by exactly one byte, for example from 9 to 10.
    for (size_t i = 0; i + 3 <= source.size(); i += 3) {
      if (source[i] == '\n') {
        i -= 2;
        continue;
      }
      ++total;
      recognised += utf8.find(source.substr(i, 3)) != std::string::npos;
    }
    // At least 80 % of the source characters must appear somewhere in the recognised text.
    EXPECT_GE(recognised * 10, total * 8) << c.page << ": " << utf8;
  }
}

TEST_F(OcrEngRun, FailuresWriteNoFile) {
  std::string image = page("latin.tif");
  // Exit codes seen here: 2 for an unknown or missing language argument, 3 for an image that
  // cannot be read, and 1 when the page holds nothing to recognise.
  EXPECT_EQ(run("3", image), 2);
  EXPECT_EQ(run("x", image), 2);
  EXPECT_EQ(program_run({OCRENG_PATH, "1"}, nullptr), 2);
  EXPECT_FALSE(file_exists(dir.file("latin.txt")));

  EXPECT_EQ(run("1", dir.file("missing.tif")), 3);
  file_write(dir.file("broken.tif"), "II*\0garbage");
  EXPECT_EQ(run("1", dir.file("broken.tif")), 3);
  EXPECT_FALSE(file_exists(dir.file("broken.txt")));

  // A blank page: recognition finds nothing, and no file is left.
  ASSERT_TRUE(tiff_write_blank(dir.file("blank.tif"), 600, 400));
  EXPECT_EQ(run("1", dir.file("blank.tif")), 1);
  EXPECT_FALSE(file_exists(dir.file("blank.txt")));
  // root/ and the three images
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4) << "no temporary files left behind";
}

}  // namespace

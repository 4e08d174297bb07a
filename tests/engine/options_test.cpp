// Option scanning and the run settings it fills.
#include "engine/cli/options.h"
#include "engine/run/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// argv for the scanner from a list of arguments (program name first).
struct Argv {
  // The pointers point into the strings' buffers, so strings must not change after construction;
  // the null entry ends argv as a real one does.
  explicit Argv(std::vector<std::string> args) : strings(std::move(args)) {
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(strings.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

// The letters and values the scanner reports, and where the inputs begin.
std::string scan_all(std::vector<std::string> args) {
  Argv a(std::move(args));
  OptionScanner scan;
  std::string out;
  // next_option returns 0 at the end; each letter is written with "=value" when it has one, then
  // "@index", where the inputs begin, e.g. "o=out.pdf @3".
  while (int letter = next_option(a.argc(), a.argv(), &scan)) {
    out += static_cast<char>(letter);
    if (scan.value) out += std::string("=") + scan.value;
    out += " ";
  }
  return out + "@" + std::to_string(scan.index);
}

TEST(OptionScanTest, ScansAsTheCommandLineRulesSay) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {{"vorlent"}, "@1"},
      {{"vorlent", "-o", "out.pdf", "a.tif"}, "o=out.pdf @3"},
      {{"vorlent", "-s", "-c", "-v", "-e", "in"}, "s c v e @5"},
      // Digits glued to the letter are ignored: the value is the next argument.
      {{"vorlent", "-r300", "-o", "x.tif"}, "r=-o @3"},
      // A value may begin with "-".
      {{"vorlent", "-t", "-title-", "-s", "in"}, "t=-title- s @4"},
      // A value option as the last argument gets the empty text.
      {{"vorlent", "-o", "out.pdf", "-r"}, "o=out.pdf r= @5"},
      // An unknown letter or a lone "-" ends the scan and stays as input.
      {{"vorlent", "-s", "-z", "-c"}, "s @2"},
      {{"vorlent", "-", "-s"}, "@1"},
      {{"vorlent", "in.tif", "-s"}, "@1"},
      {{"vorlent", "-h", "ignored", "-l", "log", "in"}, "h=ignored l=log @5"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_all(c.args), c.expected) << c.args.size();
}

// A sign and the leading digits are read up to the first non-digit ("+7x" gives 7), no digits give
// 0, and values beyond the int range are clamped to its ends.
TEST(OptionScanTest, NumbersComeFromSignAndLeadingDigits) {
  EXPECT_EQ(number_parse("300"), 300);
  EXPECT_EQ(number_parse("-1"), -1);
  EXPECT_EQ(number_parse("+7x"), 7);
  EXPECT_EQ(number_parse("abc"), 0);
  EXPECT_EQ(number_parse(""), 0);
  EXPECT_EQ(number_parse("99999999999999"), 2147483647);
  EXPECT_EQ(number_parse("-99999999999999"), -2147483647 - 1);
}

// The record the last parse made.
EngineOptions parsed;

// Each call resets the global record, and the message sink is closed before returning; first
// starts at -1 and is passed back only when asked for.
int parse(std::vector<std::string> args, int* first_input = nullptr) {
  Argv a(std::move(args));
  parsed = EngineOptions();
  MessageSink messages;
  int first = -1;
  int code = options_parse(a.argc(), a.argv(), &parsed, &messages, &first);
  message_close(&messages);
  if (first_input) *first_input = first;
  return code;
}

// With only an input, the inputs begin at index 1 and every field keeps its default, e.g. unset
// page sizes are -1 and page numbering starts at 1.
TEST(OptionParseTest, DefaultsWithoutOptions) {
  int first = 0;
  ASSERT_EQ(parse({"vorlent", "in.tif"}, &first), 0);
  const EngineOptions& o = parsed;
  EXPECT_EQ(first, 1);
  EXPECT_EQ(o.page_width, -1);
  EXPECT_EQ(o.page_height, -1);
  EXPECT_FALSE(o.output_given);
  EXPECT_EQ(o.resolution, 0);
  EXPECT_EQ(o.bookmark_mode, BOOKMARK_DISPLAY_NAME);
  EXPECT_EQ(o.first_page_number, 1);
  EXPECT_EQ(o.alternative_image_mode, 1);
  EXPECT_TRUE(o.bilevel_normalise);
  EXPECT_EQ(o.append_position, 1);
  EXPECT_EQ(o.creator, "Lumetra Command Line software");
  EXPECT_EQ(o.producer, "Lumetra PDF engine 1.0");
  EXPECT_EQ(o.child_wait_ms, 60000);
}

// The second -o replaces the first; joining the six text fields checks every one of them,
// including creator and producer, in a single comparison.
TEST(OptionParseTest, AppliesOptionsInOrderLaterOnesWin) {
  ASSERT_EQ(parse({"vorlent", "-o", "a.pdf", "-o", "b.pdf", "-r", "-1", "-x", "1", "-p", "0", "-n", "2", "-s", "-c",
                   "-v",      "-t", "T",     "-a", "A",     "-j", "J",  "-k", "K", "-d", "D", "-u", "U", "in"}),
            0);
  const EngineOptions& o = parsed;
  EXPECT_EQ(o.output_path, "b.pdf");
  EXPECT_EQ(o.resolution, -1);
  EXPECT_TRUE(o.ocr_on);
  EXPECT_EQ(o.ocr_language, 1);
  EXPECT_TRUE(o.append);
  EXPECT_EQ(o.append_position, 0);
  EXPECT_EQ(o.alternative_image_mode, 2);
  EXPECT_TRUE(o.deskew);
  EXPECT_TRUE(o.despeckle);
  EXPECT_FALSE(o.bilevel_normalise);
  EXPECT_EQ(o.title + o.author + o.subject + o.keywords + o.creator + o.producer, "TAJKDU");
}

// A first -b 7 is given so that each second value must replace it; -1, -2 and -3 pick special
// modes and leave the counter at 1, while any other value, 0 and -4 included, numbers pages from
// that value.
TEST(OptionParseTest, BookmarkValuesSelectTheMode) {
  struct Case {
    const char* value;
    int mode;
    int counter;
  } cases[] = {{"-1", BOOKMARK_NONE, 1},    {"-2", BOOKMARK_FROM_INI, 1}, {"-3", BOOKMARK_FILE_NAME, 1},
               {"5", BOOKMARK_NUMBERED, 5}, {"0", BOOKMARK_NUMBERED, 0},  {"-4", BOOKMARK_NUMBERED, -4}};
  for (const Case& c : cases) {
    ASSERT_EQ(parse({"vorlent", "-b", "7", "-b", c.value, "in"}), 0);
    EXPECT_EQ(parsed.bookmark_mode, c.mode) << c.value;
    EXPECT_EQ(parsed.first_page_number, c.counter) << c.value;
  }
}

// Width and height are judged apart: 10 is the smallest width accepted, 24399 the largest height,
// and a height of 5 is dropped while width 612 stays; without an "x" or with a non-number both
// stay -1.
TEST(OptionParseTest, PageSizeTakesEachNumberOnlyInRange) {
  struct Case {
    const char* value;
    int width;
    int height;
  } cases[] = {{"612x792", 612, 792}, {"10x24399", 10, 24399}, {"9x24400", -1, -1},
               {"612x5", 612, -1},    {"612", -1, -1},         {"ax792", -1, -1}};
  for (const Case& c : cases) {
    ASSERT_EQ(parse({"vorlent", "-f", c.value, "in"}), 0);
    EXPECT_EQ(parsed.page_width, c.width) << c.value;
    EXPECT_EQ(parsed.page_height, c.height) << c.value;
  }
}

// A resolution of -2 and the -e option each end with code 1; "-r abc" is not refused but reads as
// 0, replacing the earlier -1.
TEST(OptionParseTest, UnusableOptionsEndWithOne) {
  EXPECT_EQ(parse({"vorlent", "-r", "-2", "-o", "x.pdf", "in"}), 1);
  EXPECT_EQ(parse({"vorlent", "-o", "x.pdf", "-e", "in"}), 1);
  EXPECT_EQ(parse({"vorlent", "-r", "-1", "-r", "abc", "in"}), 0);
  EXPECT_EQ(parsed.resolution, 0);
}

// The limit is 99 bytes; a UTF-8 character that would cross it is dropped whole, while bytes that
// are not UTF-8 are simply cut at 99.
TEST(InfoTextTest, CutsAt99BytesOnACharacterBoundary) {
  EXPECT_EQ(info_text_cut(std::string(99, 'a')), std::string(99, 'a'));
  EXPECT_EQ(info_text_cut(std::string(150, 'a')), std::string(99, 'a'));
  // "é" is two bytes: 98 ASCII bytes + "é" would end at byte 100.
  std::string text = std::string(98, 'a') + "\xc3\xa9" + "tail";
  EXPECT_EQ(info_text_cut(text), std::string(98, 'a'));
  // A four-byte character straddling the limit is dropped whole.
  text = std::string(97, 'a') + "\xf0\x9f\x98\x80" + "tail";
  EXPECT_EQ(info_text_cut(text), std::string(97, 'a'));
  // Text that is not UTF-8 (Windows-1252 bytes) is cut at 99 bytes.
  text = std::string(98, 'a') + "\xa9\xa9\xa9";
  EXPECT_EQ(info_text_cut(text), std::string(98, 'a') + "\xa9");
  // The title option passes through the same cut, so the two-byte character at bytes 99 and 100 is
  // dropped.
  ASSERT_EQ(parse({"vorlent", "-t", std::string(98, 't') + "\xc3\xa9", "in"}), 0);
  EXPECT_EQ(parsed.title, std::string(98, 't'));
}

}  // namespace

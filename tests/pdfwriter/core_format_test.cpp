// The output formatter and the string writers, checked on the bytes they put
// into the output buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core_test_util.h"

namespace {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = doc_create_recording(&errors);
    ASSERT_EQ(doc_open_file(doc, nullptr), 1);
    mark = out_tell(doc);
  }
  void TearDown() override { doc_delete(doc); }

  // Bytes written since the last call.
  std::string written() {
    std::string all = memory_output(doc);
    std::string piece = all.substr(static_cast<size_t>(mark));
    mark = out_tell(doc);
    return piece;
  }

  ErrorRecorder errors;
  PdfDoc* doc = nullptr;
  long mark = 0;
};

TEST(RealFormat, FollowsTheRoundingRules) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {612, "612"},          {0.5, "0.5"},           {1.23456, "1.2346"}, {0.00004, "0"},       {99999.4, "99999"},
      {2.99996, "3"},        {-0.00003, "0"},        {40000.6, "40001"},  {0.00001, "0"},       {-0.00001, "0"},
      {1.5, "1.5"},          {612.5, "612.5"},       {2.000001f, "2"},    {0.24f, "0.24"},      {-1.25, "-1.25"},
      {-99999.6, "-100000"}, {32767.99999, "32768"}, {0.00016, "0.0002"}, {1e12, "2147483647"}, {0, "0"},
  };
  for (const auto& c : cases) {
    char out[32];
    size_t length = real_format(c.value, 4, out);
    EXPECT_STREQ(out, c.text) << c.value;
    EXPECT_EQ(length, std::strlen(c.text));
  }
  char out[32];
  real_format(1.23456, 2, out);
  EXPECT_STREQ(out, "1.23");
  real_format(std::nan(""), 4, out);
  EXPECT_STREQ(out, "0");
}

TEST_F(OutputTest, PrintfConversions) {
  out_printf(doc, "%d|%d|%05d|%3d|%5d", 42, -7, -42, 7, 0);
  EXPECT_EQ(written(), "42|-7|-00042|  7|00000");
  out_printf(doc, "%X|%08X|%lX|%010ld|%ld", 255u, 0x1Au, 0xABCDEFul, 1234567L, -2147483647L);
  EXPECT_EQ(written(), "FF|0000001A|ABCDEF|0001234567|-2147483647");
  out_printf(doc, "%c%s%%%s|%f %f", 'A', "text", "", 612.0, 0.24f);
  EXPECT_EQ(written(), "Atext%|612 0.24");
  EXPECT_TRUE(errors.reports.empty());

  // A value beyond the 32-bit range is reported and clamped.
  out_printf(doc, "%f", 3e9);
  EXPECT_EQ(written(), "2147483647");
  EXPECT_EQ(errors.count(PDF_ERR_ARGUMENT), 1);
}

TEST_F(OutputTest, LongExpansionIsWrittenWhole) {
  std::string name(5000, 'n');
  out_printf(doc, "<%s>", name.c_str());
  EXPECT_EQ(written(), "<" + name + ">");
}

TEST_F(OutputTest, LiteralAndNameEscapes) {
  const char raw[] = "a(b)c\\d\ne\rf\0g";
  literal_write(doc, raw, sizeof raw - 1);
  const char expected[] = "(a\\(b\\)c\\\\d\\ne\\rf\0g)";
  EXPECT_EQ(written(), std::string(expected, sizeof expected - 1));

  const char name[] = "A B/#%()<>[]{}~\x7F\xE9";
  name_write(doc, name, sizeof name - 1);
  EXPECT_EQ(written(), "A#20B#2F#23#25#28#29#3C#3E#5B#5D#7B#7D~#7F#E9");
}

TEST_F(OutputTest, TextStrings) {
  const struct {
    const char* input;
    std::string expected;
  } cases[] = {
      // Plain ASCII stays a literal string.
      {"Plain (x)", "(Plain \\(x\\))"},
      // UTF-8: U+00E9.
      {"\xC3\xA9", std::string("(\xFE\xFF\0\xE9)", 6)},
      // Code units whose bytes are delimiters get escaped: U+0128 "(",
      // U+0129 ")", U+015C "\", U+010A line feed, U+010D carriage return.
      {"\xC4\xA8\xC4\xA9\xC5\x9C\xC4\x8A\xC4\x8D", std::string("(\xFE\xFF\x01\\(\x01\\)\x01\\\\\x01\\n\x01\\r)", 19)},
      // Outside the basic plane: a surrogate pair.
      {"\xF0\x9F\x98\x80", std::string("(\xFE\xFF\xD8\x3D\xDE\x00)", 8)},
      // Not UTF-8: Windows-1252, where 0x80 is the euro sign.
      {"\x80 \xE9", std::string("(\xFE\xFF\x20\xAC\0 \0\xE9)", 10)},
      // An overlong form is not UTF-8 either.
      {"\xC0\xAF", std::string("(\xFE\xFF\0\xC0\0\xAF)", 8)},
  };
  for (const auto& c : cases) {
    text_string_write(doc, c.input);
    EXPECT_EQ(written(), c.expected) << c.input;
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
TEST_F(OutputTest, UnknownConversionIsReportedAndWritesNothing) {
  out_printf(doc, "a%qb");
  EXPECT_EQ(written(), "ab");
  EXPECT_EQ(errors.count(PDF_ERR_SYSTEM), 1);
}
#pragma GCC diagnostic pop

}  // namespace

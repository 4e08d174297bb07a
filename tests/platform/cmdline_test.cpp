// Command-line splitting and quoting by the Windows rules.
#include "platform/cmdline.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(CmdlineTest, SplitsByTheWindowsRules) {
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},  // backslashes not before a quote are literal
      {"a\\\"b", {"a\"b"}},                 // 1 backslash + quote: literal quote
      {"a\\\\\"b c\"", {"a\\b c"}},         // 2 backslashes + quote: 1 backslash, quote toggles
      {"a\\\\\\\"b", {"a\\\"b"}},           // 3 backslashes + quote
      {"\"a\\\\\" b", {"a\\", "b"}},        // trailing backslash inside quotes
      {"\"a\"\"b\" c", {"a\"b", "c"}},      // "" inside quotes: literal quote, still quoted
      {"\"a\"\"b c\"", {"a\"b c"}},
      {"\"unterminated arg", {"unterminated arg"}},
      {"/dir\\ /x", {"/dir\\", "/x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cmdline_split(c.line), c.args) << c.line;
}

TEST(CmdlineTest, QuoteThenSplitGivesTheArgumentBack) {
  const char* arguments[] = {
      "plain",
      "",
      "with blank",
      "tab\there",
      "quote\"inside",
      "\"",
      "\"\"",
      "back\\slash",
      "trailing\\",
      "trailing two\\\\",
      "\\\"",
      "\\\\\"x\\",
      "a \\\" b",
      "-o",
      "/out/dir with blanks/*.pdf",
      "new\nline",
      "ünïcödé text",
  };
  for (const char* argument : arguments) {
    for (const std::string& quoted : {cmdline_quote(argument), cmdline_quote_always(argument)}) {
      EXPECT_EQ(cmdline_split(quoted), Args{argument}) << quoted;
      // And as one of several arguments.
      EXPECT_EQ(cmdline_split("x " + quoted + " y"), (Args{"x", argument, "y"})) << quoted;
    }
  }
}

TEST(CmdlineTest, PlainArgumentsStayUnquoted) {
  EXPECT_EQ(cmdline_quote("-r"), "-r");
  EXPECT_EQ(cmdline_quote("C:\\dir\\file"), "C:\\dir\\file");
  EXPECT_EQ(cmdline_quote(""), "\"\"");
  EXPECT_EQ(cmdline_quote_always("/in/a.tif"), "\"/in/a.tif\"");
}

}  // namespace

// Control characters in names shown in messages.
#include "common/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextEscape, ControlCharactersBecomeVisibleAndNothingElseChanges) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"/in/scan 1.tif", "/in/scan 1.tif"},
      {"C:\\in\\a.tif", "C:\\in\\a.tif"},  // a backslash stays single
      {"Gr\xC3\xBC\xC3\x9F"
       "e.tif",
       "Gr\xC3\xBC\xC3\x9F"
       "e.tif"},  // UTF-8 untouched
      {"a.tif\n[OK] b.tif", "a.tif\\n[OK] b.tif"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1B[2Ka\x7F", "\\x1B[2Ka\\x7F"},
      {"", ""},
  };
  // Newline, carriage return and tab get their C escapes. The other control bytes tested here
  // (NUL, ESC, DEL) become \x plus two upper-case hex digits, and UTF-8 bytes above 0x7F pass
  // through untouched.
  for (const auto& c : cases) EXPECT_EQ(text_escape_controls(c.text), c.shown) << c.shown;
}

}  // namespace

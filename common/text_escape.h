// Showing outside text (file names above all) in one-line messages and logs.
#pragma once

#include <string>
#include <string_view>

// The text with every control character (bytes below 0x20, and 0x7F) written
// visibly: "\n", "\r" and "\t" as those two-character escapes, the others as
// "\xHH". All other bytes, the backslash included, stay as they are, so a
// name without control characters is shown unchanged and a name can never
// end a line or start a forged one.
std::string text_escape_controls(std::string_view text);

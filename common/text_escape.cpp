// Control characters shown as escapes.
#include "common/text_escape.h"

std::string text_escape_controls(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // The test is on the unsigned byte, so bytes from 0x80 up (UTF-8 sequences) pass unchanged;
    // where char is signed they would otherwise compare below 0x20.
    if (byte >= 0x20 && byte != 0x7F) {
      shown.push_back(c);
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      // High nibble first: byte 0x1B becomes the four characters "\x1B".
      shown += "\\x";
      shown.push_back(kHex[byte >> 4]);
      shown.push_back(kHex[byte & 0x0F]);
    }
  }
  return shown;
}

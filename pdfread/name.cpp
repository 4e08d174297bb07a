/*
 * Undoes the #xx escapes of a name's raw text byte by byte. "/A#20B" becomes "A B", while a "#4"
 * at the end or a "#G1" stays as written, because both following bytes must be hexadecimal digits.
 */
#include "pdfread/name.h"

namespace pdfread {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string name_decode(std::string_view name) {
  std::string out;
  size_t i = !name.empty() && name[0] == '/' ? 1 : 0;
  for (; i < name.size(); ++i) {
    if (name[i] == '#' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 && hex_value(name[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2])));
      i += 2;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

}  // namespace pdfread

// PDF text strings (document information values, bookmarks) as UTF-8.
#pragma once

#include <string>

namespace pdfread {

// A PDF text string (UTF-16BE behind FE FF, UTF-8 behind EF BB BF, or
// PDFDocEncoding) as UTF-8, cut at the first NUL character.
std::string text_to_utf8(const std::string& text);

}  // namespace pdfread

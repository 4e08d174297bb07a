/*
 * Converts a PDF text string to UTF-8, choosing the decoding by its first bytes. FE FF means
 * UTF-16BE, EF BB BF means the bytes are UTF-8 already, and anything else is read as
 * PDFDocEncoding. Each path stops at the first NUL.
 */
#include "pdfread/text.h"

namespace pdfread {

namespace {

// Standard UTF-8 by size: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise
// four.
void utf8_append(std::string* out, unsigned long code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// PDFDocEncoding characters that differ from Latin-1: 0x18 ... 0x1F and
// 0x80 ... 0xA0 (0x9F has no character and stays as it is).
const unsigned short pdfdoc_low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
const unsigned short pdfdoc_high[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                        0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                        0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                        0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

}  // namespace

std::string text_to_utf8(const std::string& text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    // A trailing odd byte is dropped, since i + 1 < n requires both bytes of a unit.
    for (size_t i = 2; i + 1 < n; i += 2) {
      unsigned long unit = (static_cast<unsigned long>(p[i]) << 8) | p[i + 1];
      if (unit == 0) break;
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n) {
        unsigned long low = (static_cast<unsigned long>(p[i + 2]) << 8) | p[i + 3];
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          utf8_append(&out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;  // an unpaired surrogate
      utf8_append(&out, unit);
    }
    return out;
  }
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    out.assign(text, 3, std::string::npos);
    size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    return out;
  }
  // pdfdoc_low covers 0x18 to 0x1F and pdfdoc_high covers 0x80 to 0xA0; every other byte is taken
  // as its own code point, so 0x41 stays U+0041.
  for (size_t i = 0; i < n && p[i] != 0; ++i) {
    unsigned char c = p[i];
    if (c >= 0x18 && c <= 0x1F)
      utf8_append(&out, pdfdoc_low[c - 0x18]);
    else if (c >= 0x80 && c <= 0xA0)
      utf8_append(&out, pdfdoc_high[c - 0x80]);
    else
      utf8_append(&out, c);
  }
  return out;
}

}  // namespace pdfread

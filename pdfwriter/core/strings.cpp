// PDF strings: literal strings with escapes, names with #-escapes, and text
// strings, which become UTF-16BE behind a byte order mark when they are not
// plain ASCII.
#include <cstring>
#include <string>

#include "pdfwriter/core/pdf_internal.h"

namespace {

const char hex_digits[] = "0123456789ABCDEF";

// Windows-1252 characters of the bytes 0x80 ... 0x9F; the five bytes without
// a character stand for the control character of the same value.
const uint16_t cp1252_high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Escaped body of a literal string, without the parentheses. Runs of plain
// bytes go out in one piece.
void literal_body_write(PdfDoc* doc, const unsigned char* bytes, size_t length) {
  size_t run = 0;
  for (size_t i = 0; i < length; ++i) {
    const char* escape = nullptr;
    switch (bytes[i]) {
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '(':
        escape = "\\(";
        break;
      case ')':
        escape = "\\)";
        break;
      case '\\':
        escape = "\\\\";
        break;
      default:
        continue;
    }
    out_write(doc, bytes + run, i - run);
    out_write(doc, escape, 2);
    run = i + 1;
  }
  out_write(doc, bytes + run, length - run);
}

// Decodes one UTF-8 sequence at text[*at]; returns the code point, or -1 when
// the bytes there are not well-formed UTF-8 (overlong forms, surrogates and
// values above U+10FFFF included).
long utf8_decode(const unsigned char* text, size_t length, size_t* at) {
  size_t i = *at;
  unsigned char lead = text[i];
  int extra;
  long value;
  long minimum;
  if (lead < 0x80) {
    *at = i + 1;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return -1;
  }
  if (length - i - 1 < static_cast<size_t>(extra)) return -1;
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = text[i + k];
    if ((next & 0xC0) != 0x80) return -1;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  *at = i + 1 + extra;
  return value;
}

bool utf8_valid(const unsigned char* text, size_t length) {
  size_t at = 0;
  while (at < length)
    if (utf8_decode(text, length, &at) < 0) return false;
  return true;
}

void utf16_unit_write(PdfDoc* doc, unsigned unit) {
  unsigned char pair[2] = {static_cast<unsigned char>(unit >> 8), static_cast<unsigned char>(unit)};
  literal_body_write(doc, pair, 2);
}

void utf16_char_write(PdfDoc* doc, long value) {
  if (value >= 0x10000) {
    value -= 0x10000;
    utf16_unit_write(doc, 0xD800 + static_cast<unsigned>(value >> 10));
    utf16_unit_write(doc, 0xDC00 + static_cast<unsigned>(value & 0x3FF));
  } else {
    utf16_unit_write(doc, static_cast<unsigned>(value));
  }
}

}  // namespace

void literal_write(PdfDoc* doc, const void* bytes, size_t length) {
  out_putc(doc, '(');
  literal_body_write(doc, static_cast<const unsigned char*>(bytes), length);
  out_putc(doc, ')');
}

void name_write(PdfDoc* doc, const void* bytes, size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length; ++i) {
    unsigned char byte = p[i];
    if (byte < 33 || byte > 126 || std::strchr("()<>[]{}/%#", byte)) {
      char escape[3] = {'#', hex_digits[byte >> 4], hex_digits[byte & 15]};
      out_write(doc, escape, 3);
    } else {
      out_write(doc, &byte, 1);
    }
  }
}

void text_string_write(PdfDoc* doc, const char* text) {
  if (!text) text = "";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t length = std::strlen(text);
  bool ascii = true;
  for (size_t i = 0; i < length && ascii; ++i) ascii = bytes[i] < 0x80;
  if (ascii) {
    literal_write(doc, bytes, length);
    return;
  }

  // Valid UTF-8 is taken as UTF-8, anything else as Windows-1252.
  out_putc(doc, '(');
  utf16_unit_write(doc, 0xFEFF);
  if (utf8_valid(bytes, length)) {
    size_t at = 0;
    while (at < length) utf16_char_write(doc, utf8_decode(bytes, length, &at));
  } else {
    for (size_t i = 0; i < length; ++i) {
      unsigned char byte = bytes[i];
      utf16_char_write(doc, byte >= 0x80 && byte < 0xA0 ? cp1252_high[byte - 0x80] : byte);
    }
  }
  out_putc(doc, ')');
}

std::string text_utf8(const char* text) {
  if (!text) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t length = std::strlen(text);
  if (utf8_valid(bytes, length)) return std::string(text, length);
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    unsigned value = bytes[i] >= 0x80 && bytes[i] < 0xA0 ? cp1252_high[bytes[i] - 0x80] : bytes[i];
    if (value < 0x80) {
      out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (value >> 6)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (value >> 12)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return out;
}

// Bounded PDF syntax for the append reader: tokens, values with balanced
// containers, dictionary look-up and string decoding. Nothing here trusts
// the input: every byte read is checked against the end first.
#include "pdfwriter/core/append_syntax.h"

#include <cstring>

namespace {

// Token kinds that token_read tells apart. Every white-space byte and comment is skipped before a
// token is read, so none of these stands for white space.
enum TokenKind {
  TOKEN_NUMBER,
  TOKEN_NAME,
  TOKEN_STRING,
  TOKEN_HEX,
  TOKEN_WORD,
  TOKEN_DICT_OPEN,
  TOKEN_DICT_CLOSE,
  TOKEN_ARRAY_OPEN,
  TOKEN_ARRAY_CLOSE,
};

// A token is the byte range [start, end) in the buffer. For a number, value keeps only the digits
// before any point and ignores the sign, so "-3.5" gives 3 with integer false.
struct Token {
  TokenKind kind;
  size_t start;
  size_t end;
  bool integer;        // a number without sign and decimal point
  long long value;     // its value when integer
};

// Containers nested deeper than this are refused (no real file comes close).
constexpr int kMaxDepth = 256;

bool is_hex(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

// Assumes is_hex already accepted the byte; any other byte falls through to the upper-case branch.
int hex_value(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return byte - 'A' + 10;
}

// Regular bytes are the ones that continue a name, number or bare word; the first white-space or
// delimiter byte ends the token.
bool is_regular(unsigned char byte) { return !syntax_is_space(byte) && !syntax_is_delimiter(byte); }

// End of the literal string that opens at pos, or 0 when it never closes.
size_t literal_end(const PdfBytes& b, size_t pos) {
  // Depth counts nested parentheses, so "(a(b)c)" goes 1, 2, 1, 0 and ends after the last ")".
  int depth = 0;
  for (size_t i = pos; i < b.size; ++i) {
    unsigned char c = b.data[i];
    // Skipping the escaped byte keeps "\(" and "\)" from changing the depth.
    if (c == '\\') {
      ++i;  // the escaped byte, whatever it is
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i + 1;
    }
  }
  return 0;
}

// Reads the token at pos (which must not be white space).
bool token_read(const PdfBytes& b, size_t pos, Token* t) {
  // Callers have already skipped white space; a position at or past the end reads as no token.
  if (pos >= b.size) return false;
  t->start = pos;
  t->integer = false;
  t->value = 0;
  unsigned char c = b.data[pos];
  switch (c) {
    case '/': {
      size_t i = pos + 1;
      while (i < b.size && is_regular(b.data[i])) ++i;
      t->kind = TOKEN_NAME;
      t->end = i;
      return true;
    }
    case '(': {
      size_t end = literal_end(b, pos);
      if (end == 0) return false;
      t->kind = TOKEN_STRING;
      t->end = end;
      return true;
    }
    case '<': {
      // "<<" opens a dictionary; a single "<" starts a hex string.
      if (pos + 1 < b.size && b.data[pos + 1] == '<') {
        t->kind = TOKEN_DICT_OPEN;
        t->end = pos + 2;
        return true;
      }
      for (size_t i = pos + 1; i < b.size; ++i) {
        if (b.data[i] == '>') {
          t->kind = TOKEN_HEX;
          t->end = i + 1;
          return true;
        }
        // Only hex digits and white space may come before the closing ">"; anything else makes the
        // token unreadable.
        if (!is_hex(b.data[i]) && !syntax_is_space(b.data[i])) return false;
      }
      return false;
    }
    // A lone ">" never starts a token, only ">>" does.
    case '>':
      if (pos + 1 < b.size && b.data[pos + 1] == '>') {
        t->kind = TOKEN_DICT_CLOSE;
        t->end = pos + 2;
        return true;
      }
      return false;
    case '[':
      t->kind = TOKEN_ARRAY_OPEN;
      t->end = pos + 1;
      return true;
    case ']':
      t->kind = TOKEN_ARRAY_CLOSE;
      t->end = pos + 1;
      return true;
    // These bytes cannot start a value the reader accepts.
    case ')':
    case '{':
    case '}':
    case '%':
      return false;
    default:
      break;
  }

  // A sign, a point or a digit starts a number.
  if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
    size_t i = pos;
    bool sign = false;
    if (c == '+' || c == '-') {
      sign = true;
      ++i;
    }
    size_t digits = 0;
    bool point = false;
    long long value = 0;
    bool overflow = false;
    for (; i < b.size; ++i) {
      unsigned char d = b.data[i];
      if (d >= '0' && d <= '9') {
        ++digits;
        if (!point) {
          // The check happens before the multiplication, so the value never overflows; once
          // overflow is set, the token can no longer be an integer.
          if (value > PDF_SYNTAX_INTEGER_MAX / 10) overflow = true;
          else value = value * 10 + (d - '0');
        }
      } else if (d == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    // A number needs at least one digit and must end at white space or a delimiter. So "." and
    // "12abc" fail, and "1.2.3" fails at its second point.
    if (digits == 0 || (i < b.size && is_regular(b.data[i]))) return false;
    t->kind = TOKEN_NUMBER;
    t->end = i;
    // Only unsigned whole numbers count as integers, so object numbers, generations and counts can
    // be taken from them directly.
    t->integer = !sign && !point && !overflow && value <= PDF_SYNTAX_INTEGER_MAX;
    t->value = value;
    return true;
  }

  // Anything else is a bare word such as true, null, R, obj or stream.
  size_t i = pos;
  while (i < b.size && is_regular(b.data[i])) ++i;
  if (i == pos) return false;
  t->kind = TOKEN_WORD;
  t->end = i;
  return true;
}

// Matches the whole word only; "Rx" is not "R".
bool word_is(const PdfBytes& b, const Token& t, const char* word) {
  size_t length = std::strlen(word);
  return t.kind == TOKEN_WORD && t.end - t.start == length && std::memcmp(b.data + t.start, word, length) == 0;
}

// The container opened by `open`: its end after the balancing bracket.
bool container_skip(const PdfBytes& b, const Token& open, size_t* end) {
  // The stack holds the kinds of the open brackets, so a mismatch such as "[ >>" fails. Depth
  // stays within kMaxDepth.
  TokenKind stack[kMaxDepth];
  int depth = 0;
  stack[depth++] = open.kind;
  size_t pos = open.end;
  while (depth > 0) {
    pos = syntax_skip_space(b, pos);
    Token t;
    // Strings are read as whole tokens, so brackets inside them never count. Running off the end
    // of the bytes fails here.
    if (!token_read(b, pos, &t)) return false;
    if (t.kind == TOKEN_DICT_OPEN || t.kind == TOKEN_ARRAY_OPEN) {
      if (depth >= kMaxDepth) return false;
      stack[depth++] = t.kind;
    } else if (t.kind == TOKEN_DICT_CLOSE) {
      if (stack[--depth] != TOKEN_DICT_OPEN) return false;
    } else if (t.kind == TOKEN_ARRAY_CLOSE) {
      if (stack[--depth] != TOKEN_ARRAY_OPEN) return false;
    }
    pos = t.end;
  }
  *end = pos;
  return true;
}

// Encodes one code point as UTF-8. For example, 0x20AC becomes E2 82 AC. Callers pass at most
// 0x10FFFF.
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
// Indexed by the byte minus 0x80, so the table has 33 entries for 0x80 through 0xA0.
const unsigned short pdfdoc_high[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

}  // namespace

bool syntax_is_space(unsigned char byte) {
  return byte == 0 || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

// strchr would match the terminating NUL, so byte 0 is excluded first; it counts as white space
// instead.
bool syntax_is_delimiter(unsigned char byte) { return byte != 0 && std::strchr("()<>[]{}/%", byte); }

// A "%" comment runs to the end of its line and is skipped like white space.
size_t syntax_skip_space(const PdfBytes& b, size_t pos) {
  while (pos < b.size) {
    unsigned char c = b.data[pos];
    if (c == '%') {
      while (pos < b.size && b.data[pos] != '\n' && b.data[pos] != '\r') ++pos;
    } else if (syntax_is_space(c)) {
      ++pos;
    } else {
      break;
    }
  }
  return pos;
}

// Reads unsigned decimal digits at pos. It fails when there are none or when the value would pass
// PDF_SYNTAX_INTEGER_MAX.
bool syntax_digits(const PdfBytes& b, size_t pos, long long* value, size_t* end) {
  long long result = 0;
  size_t i = pos;
  while (i < b.size && b.data[i] >= '0' && b.data[i] <= '9') {
    if (result > PDF_SYNTAX_INTEGER_MAX / 10) return false;
    result = result * 10 + (b.data[i] - '0');
    ++i;
  }
  if (i == pos || result > PDF_SYNTAX_INTEGER_MAX) return false;
  *value = result;
  *end = i;
  return true;
}

bool syntax_word_at(const PdfBytes& b, size_t pos, const char* word) {
  size_t length = std::strlen(word);
  // The pos > size test comes before the subtraction, so the unsigned arithmetic cannot wrap.
  if (pos > b.size || b.size - pos < length || std::memcmp(b.data + pos, word, length) != 0) return false;
  // The word must end at a non-regular byte, so "stream" does not match "streams".
  return pos + length == b.size || !is_regular(b.data[pos + length]);
}

// Reads one value after any white space. For containers, end is set past the balancing bracket, so
// a caller can step over the whole value.
bool syntax_value(const PdfBytes& b, size_t pos, PdfValue* value) {
  pos = syntax_skip_space(b, pos);
  Token t;
  if (!token_read(b, pos, &t)) return false;
  *value = PdfValue{};
  value->start = t.start;
  value->end = t.end;
  switch (t.kind) {
    case TOKEN_NUMBER: {
      value->kind = t.integer ? PDF_VALUE_INTEGER : PDF_VALUE_REAL;
      value->number = t.value;
      if (!t.integer) return true;
      // "N G R" is a reference.
      Token generation;
      Token r;
      size_t at = syntax_skip_space(b, t.end);
      if (!token_read(b, at, &generation) || generation.kind != TOKEN_NUMBER || !generation.integer ||
          generation.value > 65535)
        return true;
      at = syntax_skip_space(b, generation.end);
      if (!token_read(b, at, &r) || !word_is(b, r, "R")) return true;
      value->kind = PDF_VALUE_REF;
      value->generation = static_cast<long>(generation.value);
      value->end = r.end;
      return true;
    }
    case TOKEN_NAME: value->kind = PDF_VALUE_NAME; return true;
    case TOKEN_STRING: value->kind = PDF_VALUE_STRING; return true;
    case TOKEN_HEX: value->kind = PDF_VALUE_HEX; return true;
    case TOKEN_WORD:
      if (word_is(b, t, "true") || word_is(b, t, "false")) value->kind = PDF_VALUE_BOOL;
      else if (word_is(b, t, "null")) value->kind = PDF_VALUE_NULL;
      else value->kind = PDF_VALUE_KEYWORD;
      return true;
    case TOKEN_DICT_OPEN:
    case TOKEN_ARRAY_OPEN:
      value->kind = t.kind == TOKEN_DICT_OPEN ? PDF_VALUE_DICT : PDF_VALUE_ARRAY;
      return container_skip(b, t, &value->end);
    default:
      return false;
  }
}

// Compares the name as written after its "/", byte for byte and at its exact length.
bool syntax_name_is(const PdfBytes& b, const PdfValue& name, const char* key) {
  size_t length = std::strlen(key);
  return name.kind == PDF_VALUE_NAME && name.end - name.start == length + 1 &&
         std::memcmp(b.data + name.start + 1, key, length) == 0;
}

PdfDictIter syntax_dict_begin(const PdfBytes& b, const PdfValue& dict) {
  // Starts after "<<". A value that is not a dictionary gives an iterator that is already failed.
  PdfDictIter iter{&b, dict.start + 2, dict.kind != PDF_VALUE_DICT};
  return iter;
}

bool syntax_dict_next(PdfDictIter* iter, PdfValue* key, PdfValue* value) {
  if (iter->failed) return false;
  const PdfBytes& b = *iter->bytes;
  size_t pos = syntax_skip_space(b, iter->pos);
  // ">>" ends the iteration normally, without setting failed.
  if (pos + 1 < b.size && b.data[pos] == '>' && b.data[pos + 1] == '>') return false;
  Token t;
  // Each entry must be a name followed by a value that is not a bare keyword. Anything else marks
  // the iterator failed, so the caller can tell a broken dictionary from one that is simply
  // finished.
  if (!token_read(b, pos, &t) || t.kind != TOKEN_NAME || !syntax_value(b, t.end, value) ||
      value->kind == PDF_VALUE_KEYWORD) {
    iter->failed = true;
    return false;
  }
  *key = PdfValue{};
  key->kind = PDF_VALUE_NAME;
  key->start = t.start;
  key->end = t.end;
  iter->pos = value->end;
  return true;
}

// Returns the first matching key. A break in the dictionary after that key still gives
// PDF_FIND_FOUND; a break before any match gives PDF_FIND_MALFORMED.
int syntax_dict_find(const PdfBytes& b, const PdfValue& dict, const char* key, PdfValue* value) {
  PdfDictIter iter = syntax_dict_begin(b, dict);
  PdfValue k;
  PdfValue v;
  while (syntax_dict_next(&iter, &k, &v)) {
    if (syntax_name_is(b, k, key)) {
      *value = v;
      return PDF_FIND_FOUND;
    }
  }
  return iter.failed ? PDF_FIND_MALFORMED : PDF_FIND_ABSENT;
}

// Appends decoded bytes to out and does not clear it first.
bool syntax_string_decode(const PdfBytes& b, const PdfValue& value, std::string* out) {
  if (value.kind == PDF_VALUE_HEX) {
    int high = -1;
    // Bytes other than hex digits, which the token allows only as white space, are skipped.
    for (size_t i = value.start + 1; i + 1 < value.end; ++i) {
      unsigned char c = b.data[i];
      if (!is_hex(c)) continue;
      if (high < 0) {
        high = hex_value(c);
      } else {
        out->push_back(static_cast<char>(high * 16 + hex_value(c)));
        high = -1;
      }
    }
    // An odd digit count pads the last digit with zero, so "<ABC>" gives the bytes AB and C0.
    if (high >= 0) out->push_back(static_cast<char>(high * 16));
    return true;
  }
  if (value.kind != PDF_VALUE_STRING) return false;
  size_t last = value.end - 1;  // the closing ")"
  for (size_t i = value.start + 1; i < last; ++i) {
    unsigned char c = b.data[i];
    if (c == '\r') {
      // An end of line inside a string reads as a line feed.
      if (i + 1 < last && b.data[i + 1] == '\n') ++i;
      out->push_back('\n');
      continue;
    }
    if (c != '\\') {
      out->push_back(static_cast<char>(c));
      continue;
    }
    // A backslash just before the closing ")" is dropped.
    if (++i >= last) break;
    c = b.data[i];
    switch (c) {
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case '\r':
        if (i + 1 < last && b.data[i + 1] == '\n') ++i;
        break;  // a backslash before an end of line continues the string
      case '\n': break;
      default:
        // Up to three octal digits form one byte; for example, "\101" gives 65. The mask keeps
        // values above 255, such as "\777", within one byte.
        if (c >= '0' && c <= '7') {
          int code = c - '0';
          for (int k = 0; k < 2 && i + 1 < last && b.data[i + 1] >= '0' && b.data[i + 1] <= '7'; ++k)
            code = code * 8 + (b.data[++i] - '0');
          out->push_back(static_cast<char>(code & 0xFF));
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  return true;
}

// Decodes a PDF text string to UTF-8, trying a UTF-16BE byte-order mark first, then a UTF-8 one,
// and otherwise treating the bytes as PDFDocEncoding.
std::string syntax_text_to_utf8(const std::string& text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    // A trailing odd byte is ignored, and a zero unit ends the text.
    for (size_t i = 2; i + 1 < n; i += 2) {
      unsigned long unit = (static_cast<unsigned long>(p[i]) << 8) | p[i + 1];
      if (unit == 0) break;
      // A high surrogate followed by a low one forms one code point. For example, D83D DE00 gives
      // 0x1F600.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n) {
        unsigned long low = (static_cast<unsigned long>(p[i + 2]) << 8) | p[i + 3];
        if (low >= 0xDC00 && low <= 0xDFFF) {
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
  // After a UTF-8 byte-order mark, the bytes are copied without checking, up to the first NUL.
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    out.assign(text, 3, std::string::npos);
    size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    return out;
  }
  // Each byte maps through the PDFDocEncoding tables or, outside them, to the code point with the
  // same value. A NUL ends the text.
  for (size_t i = 0; i < n && p[i] != 0; ++i) {
    unsigned char c = p[i];
    if (c >= 0x18 && c <= 0x1F) utf8_append(&out, pdfdoc_low[c - 0x18]);
    else if (c >= 0x80 && c <= 0xA0) utf8_append(&out, pdfdoc_high[c - 0x80]);
    else utf8_append(&out, c);
  }
  return out;
}

/*
 * Splits a byte span into PDF tokens and decodes the two string forms. token_read classifies the
 * byte at a position and hands off to the scanners below (literal_end, number_read, skip_regular).
 * It records only start and end offsets, so callers slice the span themselves. literal_decode and
 * hex_decode then turn a literal or hex token into bytes. Each scanner checks s.size() before
 * indexing, reports failure as false or 0, and keeps no state between calls.
 */
#include "pdfread/lexer.h"

#include "pdfread/limits.h"

namespace pdfread {

namespace {

// The value of a hexadecimal digit in either case, or -1; a -1 marks a byte that may not appear in
// a hex string.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t skip_regular(std::string_view s, size_t pos) {
  while (pos < s.size() && is_regular(static_cast<unsigned char>(s[pos]))) pos++;
  return pos;
}

// End of the literal string that opens at `pos`, or 0 when it never closes.
size_t literal_end(std::string_view s, size_t pos) {
  int depth = 0;
  for (size_t i = pos; i < s.size(); ++i) {
    char c = s[i];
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

// A number at `pos`: [+-] digits [. digits], at least one digit, ending at a
// delimiter, white space or the end. False leaves the run to be a keyword.
bool number_read(std::string_view s, size_t pos, Token* t) {
  size_t i = pos;
  bool sign = false, negative = false;
  if (s[i] == '+' || s[i] == '-') {
    sign = true;
    negative = s[i] == '-';
    ++i;
  }
  size_t digits = 0;
  bool point = false, overflow = false;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    char d = s[i];
    if (d >= '0' && d <= '9') {
      ++digits;
      if (!point) {
        // The check comes before the multiply, so value never passes max_integer and an over-long
        // run becomes real instead of wrapping; the same bound keeps the negation below from
        // overflowing.
        if (value > (kLimits.max_integer - (d - '0')) / 10)
          overflow = true;
        else
          value = value * 10 + (d - '0');
      }
    } else if (d == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || (i < s.size() && is_regular(static_cast<unsigned char>(s[i])))) return false;
  t->end = i;
  t->signed_ = sign;
  if (point || overflow) {
    t->kind = TokenKind::real;
  } else {
    t->kind = TokenKind::integer;
    t->value = negative ? -value : value;
  }
  return true;
}

}  // namespace

bool bytes_at(std::string_view s, size_t pos, std::string_view word) {
  return pos <= s.size() && s.size() - pos >= word.size() && s.compare(pos, word.size(), word) == 0;
}

// A comment stops before its CR or LF, and the next pass of the loop consumes that line end as
// white space.
size_t skip_white(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    auto c = static_cast<unsigned char>(s[pos]);
    if (is_white(c)) {
      pos++;
    } else if (c == '%') {
      while (pos < s.size() && s[pos] != '\n' && s[pos] != '\r') pos++;
    } else {
      break;
    }
  }
  return pos;
}

bool keyword_at(std::string_view s, size_t pos, std::string_view word) {
  if (!bytes_at(s, pos, word)) return false;
  size_t end = pos + word.size();
  return end == s.size() || !is_regular(static_cast<unsigned char>(s[end]));
}

// A run longer than max_digits fails rather than being cut short, and pos moves only on success;
// with max_digits 5, "123456" fails and pos stays where it was.
bool parse_digits(std::string_view s, size_t& pos, int max_digits, uint64_t* value) {
  size_t p = pos;
  uint64_t v = 0;
  int digits = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    if (++digits > max_digits) return false;
    v = v * 10 + static_cast<uint64_t>(s[p] - '0');
    p++;
  }
  if (digits == 0) return false;
  *value = v;
  pos = p;
  return true;
}

bool token_read(std::string_view s, size_t pos, Token* t) {
  if (pos >= s.size()) return false;
  *t = Token{};
  t->start = pos;
  auto c = static_cast<unsigned char>(s[pos]);
  switch (c) {
    case '/':
      t->kind = TokenKind::name;
      t->end = skip_regular(s, pos + 1);
      return true;
    case '(':
      t->kind = TokenKind::literal;
      t->end = literal_end(s, pos);
      return t->end != 0;
    case '<':
      if (bytes_at(s, pos, "<<")) {
        t->kind = TokenKind::dict_open;
        t->end = pos + 2;
        return true;
      }
      // Scans to the closing ">" and accepts only hex digits and white space on the way, so "<AB
      // 1>" is a hex token but "<AZ>" fails; hex_decode turns it into bytes later.
      for (size_t i = pos + 1; i < s.size(); ++i) {
        auto h = static_cast<unsigned char>(s[i]);
        if (h == '>') {
          t->kind = TokenKind::hex;
          t->end = i + 1;
          return true;
        }
        if (hex_value(h) < 0 && !is_white(h)) return false;
      }
      return false;
    case '>':
      if (!bytes_at(s, pos, ">>")) return false;
      t->kind = TokenKind::dict_close;
      t->end = pos + 2;
      return true;
    case '[':
      t->kind = TokenKind::array_open;
      t->end = pos + 1;
      return true;
    case ']':
      t->kind = TokenKind::array_close;
      t->end = pos + 1;
      return true;
    default:
      break;
  }
  if (is_delimiter(c) || is_white(c)) return false;  // ")", "{", "}", "%"
  if ((c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) && number_read(s, pos, t)) return true;
  // A bare word; number-like runs such as "12abc" are words as well.
  t->kind = TokenKind::keyword;
  t->end = skip_regular(s, pos);
  return true;
}

// Appends to out without clearing it; on failure out may already hold part of the string, and pos
// is left unchanged.
bool literal_decode(std::string_view s, size_t& pos, std::string* out) {
  if (pos >= s.size() || s[pos] != '(') return false;
  size_t p = pos + 1;
  int depth = 1;
  while (p < s.size()) {
    char c = s[p++];
    if (c == '\\') {
      if (p >= s.size()) return false;
      char e = s[p++];
      switch (e) {
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case '\r':  // line continuation: the backslash and the line end vanish
          if (p < s.size() && s[p] == '\n') p++;
          break;
        case '\n':
          break;
        default:
          if (e >= '0' && e <= '7') {
            int value = e - '0';
            for (int i = 0; i < 2 && p < s.size() && s[p] >= '0' && s[p] <= '7'; i++)
              value = value * 8 + (s[p++] - '0');
            // Takes up to three octal digits; the mask keeps the low byte, so "\777" (511) yields
            // 0xFF.
            out->push_back(static_cast<char>(value & 0xFF));
          } else {
            out->push_back(e);  // \( \) \\ and any other character stand for themselves
          }
      }
    } else if (c == '(') {
      depth++;
      out->push_back(c);
    } else if (c == ')') {
      if (--depth == 0) {
        pos = p;
        return true;
      }
      out->push_back(c);
    } else if (c == '\r') {
      // An unescaped line end inside a string reads as one line feed.
      if (p < s.size() && s[p] == '\n') p++;
      out->push_back('\n');
    } else {
      out->push_back(c);
    }
  }
  return false;
}

bool hex_decode(std::string_view s, size_t& pos, std::string* out) {
  if (pos >= s.size() || s[pos] != '<') return false;
  size_t p = pos + 1;
  int high = -1;
  while (p < s.size()) {
    auto c = static_cast<unsigned char>(s[p++]);
    if (c == '>') {
      // An odd final digit becomes the high nibble of one last byte, so "<ABC>" yields 0xAB 0xC0.
      if (high >= 0) out->push_back(static_cast<char>(high << 4));
      pos = p;
      return true;
    }
    if (is_white(c)) continue;
    int v = hex_value(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out->push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  return false;
}

void hex_append(std::string* out, const void* data, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; i++) {
    out->push_back(digits[p[i] >> 4]);
    out->push_back(digits[p[i] & 15]);
  }
}

}  // namespace pdfread

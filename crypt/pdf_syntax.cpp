/*
 * Reads PDF syntax from a string_view: whitespace and comments, keywords, integers, nested values,
 * dictionary lookups, literal and hex strings, and whole indirect objects with their stream data.
 * Each reader takes a position by reference and moves it past what it read only on success, so a
 * failed read leaves the caller's position alone. `skip_value` is the core. `dict_find` and
 * `object_parse` use it to find where values end, and the `value_*` readers then take apart the
 * view that `dict_find` returns.
 */
#include "crypt/pdf_syntax.h"

namespace cryvelt {

namespace {

// Checks `pos <= size` before subtracting, so a position past the end gives false instead of
// wrapping around.
bool at(std::string_view s, size_t pos, std::string_view word) {
  return pos <= s.size() && s.size() - pos >= word.size() && s.compare(pos, word.size(), word) == 0;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view v) {
  size_t b = 0, e = v.size();
  while (b < e && is_white(static_cast<unsigned char>(v[b]))) b++;
  while (e > b && is_white(static_cast<unsigned char>(v[e - 1]))) e--;
  return v.substr(b, e - b);
}

size_t skip_regular(std::string_view s, size_t pos) {
  while (pos < s.size() && is_regular(static_cast<unsigned char>(s[pos]))) pos++;
  return pos;
}

// Integer token at `pos` (optional sign); advances past it.
bool parse_integer(std::string_view s, size_t& pos, int64_t* out) {
  size_t p = pos;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  uint64_t value = 0;
  // Eighteen digits at most, so the value always fits in int64_t before the sign is applied.
  if (!parse_digits(s, p, 18, &value)) return false;
  if (p < s.size() && is_regular(static_cast<unsigned char>(s[p]))) return false;  // "12.5", "12abc"
  *out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  pos = p;
  return true;
}

// After an integer at depth 0: "G R" makes it a reference. Advances past "R".
void skip_reference_tail(std::string_view s, size_t& pos) {
  // Moves `pos` only when a generation and the keyword R follow. For "12 0 R" it ends after R; for
  // "12 0 obj" it stays right after 12.
  size_t p = skip_white(s, pos);
  int64_t generation = 0;
  if (!parse_integer(s, p, &generation)) return;
  p = skip_white(s, p);
  if (keyword_at(s, p, "R")) pos = p + 1;
}

}  // namespace

// A comment runs up to the line end but not through it; the next pass of the loop skips the line
// end as whitespace.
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

// The word must not run on into regular characters. "endobjx" does not match, while "R>>" matches
// "R".
bool keyword_at(std::string_view s, size_t pos, std::string_view word) {
  if (!at(s, pos, word)) return false;
  size_t end = pos + word.size();
  return end == s.size() || !is_regular(static_cast<unsigned char>(s[end]));
}

// Fails on no digits or more than `max_digits` digits, leaving `pos` unchanged in both cases.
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

// `depth` counts open "<<" and "[" tokens, and tokens are read until it falls back to zero. A
// scalar at depth 0 is therefore one token. Strings are decoded into `scratch` only to find where
// they end.
bool skip_value(std::string_view s, size_t& pos) {
  size_t p = pos;
  size_t depth = 0;
  std::string scratch;
  do {
    p = skip_white(s, p);
    if (p >= s.size()) return false;
    auto c = static_cast<unsigned char>(s[p]);
    if (c == '(') {
      scratch.clear();
      if (!literal_decode(s, p, &scratch)) return false;
    } else if (c == '<') {
      if (at(s, p, "<<")) {
        depth++;
        p += 2;
      } else {
        scratch.clear();
        if (!hex_decode(s, p, &scratch)) return false;
      }
    } else if (c == '>') {
      if (depth == 0 || !at(s, p, ">>")) return false;
      depth--;
      p += 2;
    } else if (c == '[') {
      depth++;
      p++;
    } else if (c == ']') {
      if (depth == 0) return false;
      depth--;
      p++;
    } else if (c == '/') {
      p = skip_regular(s, p + 1);
    } else if (is_delimiter(c)) {
      return false;  // ")", "{", "}"
    } else {
      size_t start = p;
      int64_t number = 0;
      // Only at depth 0 can an integer grow into a reference, so "[1 0 R]" is skipped as three
      // separate tokens inside the array.
      if (depth == 0 && parse_integer(s, p, &number)) {
        skip_reference_tail(s, p);
      } else {
        p = skip_regular(s, start);
      }
    }
  } while (depth > 0);
  pos = p;
  return true;
}

// Walks the key/value pairs in order and returns the first key that matches, so a duplicate key
// later in the dictionary is never seen. The value view starts after the whitespace and ends where
// `skip_value` stopped.
bool dict_find(std::string_view s, size_t dict_pos, std::string_view key, std::string_view* value) {
  size_t p = skip_white(s, dict_pos);
  if (!at(s, p, "<<")) return false;
  p += 2;
  for (;;) {
    p = skip_white(s, p);
    if (p >= s.size() || s[p] != '/') return false;  // ">>" or damage: not found
    size_t name_end = skip_regular(s, p + 1);
    std::string_view name = s.substr(p, name_end - p);
    size_t value_begin = skip_white(s, name_end);
    size_t value_end = value_begin;
    if (!skip_value(s, value_end)) return false;
    if (name == key) {
      *value = s.substr(value_begin, value_end - value_begin);
      return true;
    }
    p = value_end;
  }
}

// The whole trimmed view must be a single integer: "12" passes, "12 0 R" fails.
bool value_integer(std::string_view v, int64_t* out) {
  v = trim(v);
  size_t p = 0;
  return parse_integer(v, p, out) && p == v.size();
}

// Whitespace is required between the parts, and R must be the last character. "5 0 R" gives 5 and
// 0, but "5 0R" and "5 0 R x" fail.
bool value_reference(std::string_view v, int64_t* number, int64_t* generation) {
  v = trim(v);
  size_t p = 0;
  uint64_t n = 0, g = 0;
  if (!parse_digits(v, p, 10, &n)) return false;
  size_t q = skip_white(v, p);
  if (q == p || !parse_digits(v, q, 10, &g)) return false;
  size_t r = skip_white(v, q);
  if (r == q || !keyword_at(v, r, "R") || r + 1 != v.size()) return false;
  *number = static_cast<int64_t>(n);
  *generation = static_cast<int64_t>(g);
  return true;
}

// The name is returned as written after the slash; #-escapes are not decoded.
bool value_name(std::string_view v, std::string_view* name) {
  v = trim(v);
  if (v.empty() || v[0] != '/' || skip_regular(v, 1) != v.size()) return false;
  *name = v.substr(1);
  return true;
}

bool value_is_null(std::string_view v) { return trim(v) == "null"; }

// Clears `bytes` first, and fails unless the string fills the whole trimmed view.
bool value_string(std::string_view v, std::string* bytes) {
  v = trim(v);
  size_t p = 0;
  bytes->clear();
  if (v.empty()) return false;
  bool ok = v[0] == '(' ? literal_decode(v, p, bytes) : (v[0] == '<' && hex_decode(v, p, bytes));
  return ok && p == v.size();
}

// Used for /ID: only the first array element is decoded, and later elements are never checked.
bool value_first_string(std::string_view v, std::string* bytes) {
  v = trim(v);
  if (v.empty() || v[0] != '[') return false;
  size_t begin = skip_white(v, 1);
  size_t end = begin;
  if (!skip_value(v, end)) return false;
  return value_string(v.substr(begin, end - begin), bytes);
}

// Appends to `out` without clearing it. `depth` lets balanced unescaped parentheses stay in the
// string. Returns false for an unterminated string and leaves `pos` alone.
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
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case '\r':  // line continuation: the backslash and the line end vanish
          if (p < s.size() && s[p] == '\n') p++;
          break;
        // A backslash before a bare LF is a line continuation too.
        case '\n': break;
        default:
          // Up to three octal digits, kept to one byte: "\101" gives 65, and "\400" gives 256 &
          // 0xFF, which is 0.
          if (e >= '0' && e <= '7') {
            int value = e - '0';
            for (int i = 0; i < 2 && p < s.size() && s[p] >= '0' && s[p] <= '7'; i++)
              value = value * 8 + (s[p++] - '0');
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

// Appends to `out`, skips whitespace and rejects any other non-hex character. An odd final digit
// is padded with zero, so "<ABC>" gives the bytes 0xAB and 0xC0.
bool hex_decode(std::string_view s, size_t& pos, std::string* out) {
  if (pos >= s.size() || s[pos] != '<') return false;
  size_t p = pos + 1;
  int high = -1;
  while (p < s.size()) {
    auto c = static_cast<unsigned char>(s[p++]);
    if (c == '>') {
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

// Writes two uppercase hex digits for each byte, high nibble first.
void hex_append(std::string* out, const void* data, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; i++) {
    out->push_back(digits[p[i] >> 4]);
    out->push_back(digits[p[i] & 15]);
  }
}

// Reads "N G obj" with at least one whitespace or comment between the parts and at most ten digits
// in each number, then leaves `pos` right after "obj".
bool object_header(std::string_view s, size_t& pos, int64_t* number, int64_t* generation) {
  size_t p = skip_white(s, pos);
  uint64_t n = 0, g = 0;
  if (!parse_digits(s, p, 10, &n)) return false;
  size_t q = skip_white(s, p);
  if (q == p || !parse_digits(s, q, 10, &g)) return false;
  size_t r = skip_white(s, q);
  if (r == q || !keyword_at(s, r, "obj")) return false;
  *number = static_cast<int64_t>(n);
  *generation = static_cast<int64_t>(g);
  pos = r + 3;
  return true;
}

// Accepts an object whose whole body is one integer under the expected number and generation.
// `object_parse` reaches it through `lookup` for an indirect stream /Length.
bool object_integer(std::string_view s, size_t pos, int64_t number, int64_t generation, int64_t* value) {
  int64_t n = 0, g = 0;
  if (pos > s.size() || !object_header(s, pos, &n, &g) || n != number || g != generation) return false;
  size_t p = skip_white(s, pos);
  if (!parse_integer(s, p, value)) return false;
  return keyword_at(s, skip_white(s, p), "endobj");
}

// Finds the byte spans of one object. `begin` and `end` cover "N G obj" through "endobj", the body
// spans the dictionary or value, and for a stream `data_begin` and `data_end` span the raw data.
bool object_parse(std::string_view s, size_t pos, const LengthLookup& lookup, ObjectLayout* layout) {
  ObjectLayout l;
  l.begin = skip_white(s, pos);
  size_t p = l.begin;
  if (!object_header(s, p, &l.number, &l.generation)) return false;
  l.body_begin = p;
  size_t value_begin = skip_white(s, p);
  if (keyword_at(s, value_begin, "endobj")) {
    l.body_end = value_begin;  // an empty object
  } else {
    p = value_begin;
    if (!skip_value(s, p)) return false;
    l.body_end = p;
  }
  p = skip_white(s, l.body_end);
  if (keyword_at(s, p, "stream")) {
    l.is_stream = true;
    p += 6;
    l.keyword_end = p;
    // The end of line after "stream" is skipped as CR, LF or CRLF, but not as a lone CR followed
    // by data that starts with LF.
    if (p < s.size() && s[p] == '\r') p++;
    if (p < s.size() && s[p] == '\n') p++;
    l.data_begin = p;

    bool length_ok = false;
    std::string_view length_value;
    int64_t length = -1, ref_number = 0, ref_generation = 0;
    // An indirect /Length is resolved through `lookup`. Without a lookup, or when it fails,
    // `length` stays -1 and the scan below is used.
    if (s[value_begin] == '<' && dict_find(s, value_begin, "/Length", &length_value)) {
      if (!value_integer(length_value, &length)) {
        if (!value_reference(length_value, &ref_number, &ref_generation) ||
            !lookup || !lookup(ref_number, ref_generation, &length))
          length = -1;
      }
    }
    // Compared against the bytes that remain, so a huge /Length cannot overflow `data_begin +
    // length`.
    if (length >= 0 && static_cast<uint64_t>(length) <= s.size() - l.data_begin) {
      size_t after = l.data_begin + static_cast<size_t>(length);
      size_t q = after;
      while (q < s.size() && is_white(static_cast<unsigned char>(s[q]))) q++;
      // /Length is used only if whitespace and then "endstream" follow it. For example, data_begin
      // 100, /Length 20 and "\nendstream" at 120 give data_end 120.
      if (at(s, q, "endstream")) {
        length_ok = true;
        l.data_end = after;
        p = q;
      }
    }
    if (!length_ok) {
      // The fallback takes the first "endstream" after the data and drops one CR, LF or CRLF
      // before it.
      size_t found = s.find("endstream", l.data_begin);
      if (found == std::string_view::npos) return false;
      size_t e = found;
      if (e > l.data_begin && s[e - 1] == '\n') e--;
      if (e > l.data_begin && s[e - 1] == '\r') e--;
      l.data_end = e;
      p = found;
    }
    // Skips past the nine characters of "endstream".
    p = skip_white(s, p + 9);
  }
  if (!keyword_at(s, p, "endobj")) return false;
  l.end = p + 6;
  *layout = l;
  return true;
}

}  // namespace cryvelt

// The lexer of the PDF reader: character classes, white space and comments,
// keywords, digit runs, tokens and the two string codecs. Everything works on
// a byte span (std::string_view, which may hold NULs) and checks positions
// against its size; malformed input makes a call return false, never read
// past the end. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdfread {

inline bool is_white(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

inline bool is_delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

inline bool is_regular(unsigned char c) { return !is_white(c) && !is_delimiter(c); }

// True when the bytes at `pos` are `word` (no token boundary checked).
bool bytes_at(std::string_view s, size_t pos, std::string_view word);

// Position of the first byte at or after `pos` that is neither white space
// nor part of a comment (s.size() when there is none).
size_t skip_white(std::string_view s, size_t pos);

// True when `word` stands at `pos` and is not the start of a longer token.
bool keyword_at(std::string_view s, size_t pos, std::string_view word);

// Reads a run of 1 to `max_digits` decimal digits at `pos` and advances past it.
bool parse_digits(std::string_view s, size_t& pos, int max_digits, uint64_t* value);

enum class TokenKind {
  integer,      // optional sign and digits, within Limits::max_integer
  real,         // any other number (a point, or too many digits)
  name,         // "/" and the regular bytes after it
  literal,      // "(" ... ")" with balanced parentheses
  hex,          // "<" ... ">"
  keyword,      // any other run of regular bytes (true, obj, R, ...)
  dict_open,    // "<<"
  dict_close,   // ">>"
  array_open,   // "["
  array_close,  // "]"
};

struct Token {
  TokenKind kind = TokenKind::keyword;
  size_t start = 0;
  size_t end = 0;
  int64_t value = 0;     // integers
  bool signed_ = false;  // integers written with "+" or "-"
};

// Reads the token at `pos`, which must not be white space. Fails at the end
// of the input, on ")", "{", "}", "%", a lone ">" and unterminated strings.
bool token_read(std::string_view s, size_t pos, Token* token);

// String codecs. `pos` is at "(" or "<" and ends after the closing byte; the
// decoded bytes are appended to `out`.
bool literal_decode(std::string_view s, size_t& pos, std::string* out);
bool hex_decode(std::string_view s, size_t& pos, std::string* out);
void hex_append(std::string* out, const void* data, size_t length);  // upper case

}  // namespace pdfread

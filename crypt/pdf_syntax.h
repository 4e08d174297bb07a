// Lexical helpers for reading PDF syntax out of a byte buffer: white space,
// numbers, names, strings, dictionaries and the layout of one indirect
// object. Every function checks positions against the buffer's size and
// reports malformed input by returning false; nothing trusts the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cryvelt {

inline bool is_white(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

inline bool is_delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

inline bool is_regular(unsigned char c) { return !is_white(c) && !is_delimiter(c); }

// Position of the first byte at or after `pos` that is neither white space
// nor part of a comment.
size_t skip_white(std::string_view s, size_t pos);

// True when `word` stands at `pos` and is not the start of a longer token.
bool keyword_at(std::string_view s, size_t pos, std::string_view word);

// Reads a run of 1 to `max_digits` decimal digits at `pos` and advances past it.
bool parse_digits(std::string_view s, size_t& pos, int max_digits, uint64_t* value);

// Advances `pos` past one complete value: number, name, string, array,
// dictionary, keyword, or an indirect reference "N G R".
bool skip_value(std::string_view s, size_t& pos);

// Looks up `key` (with its slash, e.g. "/Length") among the top-level entries
// of the dictionary that begins at `dict_pos` ("<<"). On success `value` is
// the raw text of the value.
bool dict_find(std::string_view s, size_t dict_pos, std::string_view key, std::string_view* value);

// Interpretations of a value's raw text; each fails on anything else.
bool value_integer(std::string_view v, int64_t* out);
bool value_reference(std::string_view v, int64_t* number, int64_t* generation);
bool value_name(std::string_view v, std::string_view* name);  // without the slash
bool value_is_null(std::string_view v);
bool value_string(std::string_view v, std::string* bytes);
bool value_first_string(std::string_view v, std::string* bytes);  // of an array

// String codecs. `pos` is at "(" or "<" and ends after the closing byte.
bool literal_decode(std::string_view s, size_t& pos, std::string* out);
bool hex_decode(std::string_view s, size_t& pos, std::string* out);
void hex_append(std::string* out, const void* data, size_t length);  // upper case

// "N G obj" at `pos` (white space before it allowed); advances past "obj".
bool object_header(std::string_view s, size_t& pos, int64_t* number, int64_t* generation);

// The value of "N G obj <integer> endobj" at `pos` when its number and
// generation are the given ones (an indirect stream length).
bool object_integer(std::string_view s, size_t pos, int64_t number, int64_t generation, int64_t* value);

// Where the parts of one indirect object lie, as positions in the buffer.
struct ObjectLayout {
  int64_t number = 0;
  int64_t generation = 0;
  size_t begin = 0;        // first byte of "N G obj"
  size_t body_begin = 0;   // right after "obj"
  size_t body_end = 0;     // end of the value (before "stream" or "endobj")
  bool is_stream = false;
  size_t keyword_end = 0;  // right after "stream", when is_stream
  size_t data_begin = 0;   // stream data, when is_stream
  size_t data_end = 0;
  size_t end = 0;          // right after "endobj"
};

// Resolves an indirect /Length to its number; false when it cannot.
using LengthLookup = std::function<bool(int64_t number, int64_t generation, int64_t* length)>;

// Lays out the object that starts at `pos`. The stream data is the /Length
// bytes after "stream" when they are followed by "endstream"; otherwise
// everything up to "endstream" less one line end.
bool object_parse(std::string_view s, size_t pos, const LengthLookup& lookup, ObjectLayout* layout);

}  // namespace cryvelt

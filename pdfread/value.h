// Values of the PDF reader: one complete value at a position (numbers,
// references, names, strings, arrays and dictionaries with balanced and
// bounded nesting), dictionary look-up, and the same operations on the raw
// text of a value for callers that keep values as text. The reader owns no
// bytes: a Value is a pair of byte offsets into the caller's span, and raw
// text results are views into it, valid as long as the span's bytes are.
// Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdfread {

enum class ValueKind {
  none,
  integer,
  real,
  ref,     // "N G R"
  name,    // start is at the "/"
  string,  // literal string, start at "("
  hex,     // hexadecimal string, start at "<"
  array,   // start at "[", end after "]"
  dict,    // start at "<<", end after ">>"
  boolean,
  null,
  keyword,  // any other bare word (obj, endobj, stream, R, ...)
};

// One complete value: its kind and its bytes [start, end).
struct Value {
  ValueKind kind = ValueKind::none;
  size_t start = 0;
  size_t end = 0;
  int64_t number = 0;       // integers; the object number of a reference
  uint32_t generation = 0;  // references
};

// Reads one value starting at the first byte at or after `pos` that is not
// white space or a comment. Fails on malformed, unbalanced or too deeply
// nested input (Limits::max_depth).
bool value_read(std::string_view s, size_t pos, Value* value);

// A name value equal to `key` (given without the "/"), compared exactly.
bool name_is(std::string_view s, const Value& name, std::string_view key);

// Walks the entries of a dictionary value in order.
struct DictIter {
  std::string_view s;
  size_t pos = 0;
  bool failed = false;
};
DictIter dict_begin(std::string_view s, const Value& dict);
// Next key (a name) and value; false at the end of the dictionary or when an
// entry is malformed or its value is a bare keyword (then iter.failed is set).
bool dict_next(DictIter* iter, Value* key, Value* value);

enum class Find { malformed = -1, absent = 0, found = 1 };
// Looks a key (without the "/") up in a dictionary value: the first entry.
Find dict_get(std::string_view s, const Value& dict, std::string_view key, Value* value);

// The bytes of a string value (literal with its escapes undone, or
// hexadecimal), appended to `out`. False for other kinds.
bool string_decode(std::string_view s, const Value& value, std::string* out);

// --- The same on raw value text ---------------------------------------------

// Advances `pos` past one complete value.
bool skip_value(std::string_view s, size_t& pos);

// Looks up `key` (with its slash, e.g. "/Length") among the entries of the
// dictionary that begins at `dict_pos` ("<<"). On success `value` is the raw
// text of the value.
bool dict_find(std::string_view s, size_t dict_pos, std::string_view key, std::string_view* value);

// Interpretations of a value's raw text (white space around it allowed);
// each fails on anything else.
bool value_integer(std::string_view v, int64_t* out);
bool value_reference(std::string_view v, int64_t* number, int64_t* generation);
bool value_name(std::string_view v, std::string_view* name);  // without the slash
bool value_is_null(std::string_view v);
bool value_string(std::string_view v, std::string* bytes);
bool value_first_string(std::string_view v, std::string* bytes);  // of an array

}  // namespace pdfread

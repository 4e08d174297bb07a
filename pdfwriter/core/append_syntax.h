// Bounded PDF syntax over the bytes of an existing file: white space,
// numbers, names, strings, arrays, dictionaries and references. Every read
// stays inside [0, size); malformed input makes a call fail, never run past
// the end. Used by the append reader only.
#pragma once

#include <cstddef>
#include <string>

struct PdfBytes {
  const unsigned char* data;
  size_t size;
};

enum PdfValueKind {
  PDF_VALUE_NONE = 0,
  PDF_VALUE_INTEGER,
  PDF_VALUE_REAL,
  PDF_VALUE_REF,      // "N G R"
  PDF_VALUE_NAME,     // start is at the "/"
  PDF_VALUE_STRING,   // literal string, start at "("
  PDF_VALUE_HEX,      // hexadecimal string, start at "<"
  PDF_VALUE_ARRAY,    // start at "[", end after "]"
  PDF_VALUE_DICT,     // start at "<<", end after ">>"
  PDF_VALUE_BOOL,
  PDF_VALUE_NULL,
  PDF_VALUE_KEYWORD,  // any other bare word (obj, endobj, stream, R, ...)
};

// One complete value: its kind and its bytes [start, end).
struct PdfValue {
  PdfValueKind kind = PDF_VALUE_NONE;
  size_t start = 0;
  size_t end = 0;
  long long number = 0;  // integers; the object number of a reference
  long generation = 0;   // references
};

// Largest integer the reader accepts (larger digit runs fail).
constexpr long long PDF_SYNTAX_INTEGER_MAX = 999999999999LL;

bool syntax_is_space(unsigned char byte);
bool syntax_is_delimiter(unsigned char byte);
// Position of the first byte at or after pos that is neither white space nor
// part of a comment (size when there is none).
size_t syntax_skip_space(const PdfBytes& bytes, size_t pos);
// An unsigned digit run at pos; fails on no digits or a value above
// PDF_SYNTAX_INTEGER_MAX. end receives the position after the digits.
bool syntax_digits(const PdfBytes& bytes, size_t pos, long long* value, size_t* end);
// The bare word `word` at pos, followed by a delimiter, white space or the end.
bool syntax_word_at(const PdfBytes& bytes, size_t pos, const char* word);
// Reads one value starting at the first non-space byte at or after pos;
// references are recognised. Fails on malformed or unbalanced input.
bool syntax_value(const PdfBytes& bytes, size_t pos, PdfValue* value);
// A name value equal to key (given without the "/"), compared exactly.
bool syntax_name_is(const PdfBytes& bytes, const PdfValue& name, const char* key);

// Walks the entries of a dictionary value in order.
struct PdfDictIter {
  const PdfBytes* bytes;
  size_t pos;
  bool failed;
};
PdfDictIter syntax_dict_begin(const PdfBytes& bytes, const PdfValue& dict);
// Next key and value; false at the end of the dictionary or when an entry is
// malformed (then iter.failed is set).
bool syntax_dict_next(PdfDictIter* iter, PdfValue* key, PdfValue* value);

enum { PDF_FIND_MALFORMED = -1, PDF_FIND_ABSENT = 0, PDF_FIND_FOUND = 1 };
// Looks a key up in a dictionary value (the first entry with that key).
int syntax_dict_find(const PdfBytes& bytes, const PdfValue& dict, const char* key, PdfValue* value);

// The bytes of a string value (literal with its escapes undone, or
// hexadecimal), appended to out. False for other kinds.
bool syntax_string_decode(const PdfBytes& bytes, const PdfValue& value, std::string* out);
// A PDF text string (UTF-16BE behind FE FF, UTF-8 behind EF BB BF, or
// PDFDocEncoding) as UTF-8, cut at the first NUL character.
std::string syntax_text_to_utf8(const std::string& text);

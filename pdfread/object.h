// Locating indirect objects: the "N G obj" header, the value after it, and
// the layout of a whole object with its stream data. Positions are byte
// offsets into the span that was read. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "pdfread/value.h"

namespace pdfread {

// "N G obj" at `pos` (white space and comments before it allowed); advances
// past "obj". The generation is at most Limits::max_generation.
bool object_header(std::string_view s, size_t& pos, int64_t* number, int64_t* generation);

// The value of indirect object `number` whose header is at `offset`: the
// header must name that number, and the value must be a complete value (not
// a bare keyword). `header` receives the position of the header's first
// digit, `generation` the generation it names; both may be null.
bool object_value(std::string_view s, uint64_t offset, int64_t number, Value* value, size_t* header = nullptr,
                  int64_t* generation = nullptr);

// The value of "N G obj <integer> endobj" at `pos` when its number and
// generation are the given ones (an indirect stream length).
bool object_integer(std::string_view s, size_t pos, int64_t number, int64_t generation, int64_t* value);

// Where the parts of one indirect object lie.
struct ObjectLayout {
  int64_t number = 0;
  int64_t generation = 0;
  size_t begin = 0;       // first byte of "N G obj"
  size_t body_begin = 0;  // right after "obj"
  size_t body_end = 0;    // end of the value (before "stream" or "endobj")
  bool is_stream = false;
  size_t keyword_end = 0;  // right after "stream", when is_stream
  size_t data_begin = 0;   // stream data, when is_stream
  size_t data_end = 0;
  size_t end = 0;  // right after "endobj"
};

// Resolves an indirect /Length to its number; false when it cannot.
using LengthLookup = std::function<bool(int64_t number, int64_t generation, int64_t* length)>;

// Lays out the object that starts at `pos`. The stream data is the /Length
// bytes after "stream" when they are followed by "endstream"; otherwise
// everything up to "endstream" less one line end.
bool object_parse(std::string_view s, size_t pos, const LengthLookup& lookup, ObjectLayout* layout);

}  // namespace pdfread

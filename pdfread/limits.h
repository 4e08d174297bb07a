// The one set of limits of the PDF reader. Inputs beyond them are refused as
// malformed: no real file comes close, and each bound keeps memory, time and
// recursion small on hostile input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfread {

struct Limits {
  int64_t max_object_number = 8388607;  // highest object number PDF allows (count 8388608)
  uint32_t max_generation = 65535;
  size_t max_sections = 4096;          // cross-reference sections followed through /Prev
  int max_depth = 256;                 // arrays and dictionaries nested in one value
  int64_t max_integer = 999999999999;  // larger digit runs are not integers
  int offset_digits = 10;              // digits of a byte offset or an object number
  size_t tail_window = 1024;           // "startxref" and "%%EOF" are looked for this close to the end
  size_t max_decoded = 64u << 20;      // bytes one decoded stream (cross-reference or object stream) may have
  uint64_t max_decoded_total = 256u << 20;  // decoded object-stream bytes one reader keeps at most
  int64_t max_objstm_objects = 1000000;     // /N of one object stream
  int max_filters = 4;                 // filters applied to one stream
  int64_t max_predictor_columns = 1 << 20;  // /Columns of a predictor
};

inline constexpr Limits kLimits{};

}  // namespace pdfread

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
};

inline constexpr Limits kLimits{};

}  // namespace pdfread

// CCITT Group 4 (T.6) coding of bilevel rows given as run lengths, used by
// the TIFF page split to turn decoded fax pages into Group 4 pages without
// going through pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Group4Encoder {
  uint32_t width = 0;
  std::vector<uint32_t> reference;  // changing elements of the previous row
  std::vector<uint32_t> coding;     // changing elements of the row being coded
  std::vector<uint8_t> out;         // coded bytes, most significant bit first
  uint64_t bits = 0;                // pending bits
  int bit_count = 0;                // number of pending bits
};

// Starts a page of the given width (the reference row is all white).
void group4_begin(Group4Encoder* enc, uint32_t width);

// Codes one row: runs alternate white and black, starting with white (which
// may be 0 long); their sum is the width (the rest of a shorter row is
// white, a longer row is cut). With invert, the colours are swapped.
void group4_row(Group4Encoder* enc, const uint32_t* runs, size_t count, bool invert);

// Ends the page with the end-of-facsimile-block and pads the last byte.
void group4_end(Group4Encoder* enc);

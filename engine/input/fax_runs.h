// Decoding CCITT fax data (Group 4, Group 3 one- and two-dimensional, and
// Modified Huffman) into run lengths only: no pixel row is ever made. Used
// by the TIFF page split to count a bilevel page's black pixels and to hand
// its rows to the Group 4 coder.
//
// The decoder is strict: data that a careful encoder would not write (a row
// whose runs do not add up to the width, a missing end-of-line code where one
// is due, a zero-length run inside a row, uncompressed mode, reading past
// the end) are refused, so that a caller can fall back to a decoder that
// repairs such data its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class FaxCoding {
  kGroup4,           // T.6, no end-of-line codes
  kGroup3,           // T.4: every row after an end-of-line code
  kModifiedHuffman,  // T.4 one-dimensional rows, no end-of-line codes, each row byte-aligned
};

struct FaxRunsSpec {
  uint32_t width = 0;
  FaxCoding coding = FaxCoding::kGroup4;
  bool two_dimensional = false;  // Group 3 only: a tag bit after each end-of-line code
  bool lsb_first = false;        // bits of each byte stored least significant first (fill order 2)
};

// Receives each decoded row: runs alternate white and black, starting with
// white (0 long when the row starts black), and add up to the width.
// Returns false to stop the decoding.
using FaxRowSink = bool (*)(const uint32_t* runs, size_t count, void* context);

// Decoder state kept from strip to strip (buffers reused).
struct FaxRunsDecoder {
  std::vector<uint32_t> reference;  // changing elements of the row above
  std::vector<uint32_t> current;    // changing elements of the row being decoded
  std::vector<uint32_t> runs;       // the row's runs, handed to the sink
  std::vector<uint8_t> reversed;    // the strip with its bits reversed (fill order 2)
};

// Decodes rows rows of one strip (size bytes at data; every strip begins
// with an all-white reference row) and hands each to sink. True when all
// rows were decoded and taken; false when the data are refused or the sink
// stopped.
bool fax_runs_decode(FaxRunsDecoder* decoder, const FaxRunsSpec& spec, const uint8_t* data, size_t size,
                     uint32_t rows, FaxRowSink sink, void* context);

// The number of black pixels in rows rows of one strip; false when the data
// are refused.
bool fax_runs_black(FaxRunsDecoder* decoder, const FaxRunsSpec& spec, const uint8_t* data, size_t size,
                    uint32_t rows, uint64_t* black);

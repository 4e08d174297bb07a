// Decoding the data of the streams the reader itself needs (cross-reference
// streams and object streams): no filter or FlateDecode, with the TIFF and
// PNG predictors of /DecodeParms. Output is bounded by a cap; other filters
// are reported as unsupported. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pdfread/value.h"

namespace pdfread {

enum class DecodeStatus {
  ok,
  unsupported,    // a filter other than FlateDecode
  malformed,      // damaged data or parameters
  too_large,      // the decoded data would pass the cap
  out_of_memory,
};

// Inflates zlib data into `out` (replacing it), at most `cap` bytes.
DecodeStatus flate_inflate(std::string_view in, size_t cap, std::string* out);

// Undoes predictor `predictor` (1, 2 or 10 to 15) over `data` in place.
DecodeStatus predictor_undo(int64_t predictor, int64_t colors, int64_t bits, int64_t columns, std::string* data);

// Decodes `raw`, the data of the stream whose dictionary `dict` lies in
// `s`, by its /Filter and /DecodeParms into `out`, at most `cap` bytes.
DecodeStatus stream_decode(std::string_view s, const Value& dict, std::string_view raw, size_t cap, std::string* out);

}  // namespace pdfread

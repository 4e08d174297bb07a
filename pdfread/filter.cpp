/*
 * Turns the raw bytes of a PDF stream into decoded data. stream_decode reads /Filter and
 * /DecodeParms from the stream dictionary as lists of equal standing and runs each filter in turn:
 * flate_inflate decompresses it, then predictor_undo reverses a TIFF or PNG predictor. cap limits
 * the output of every stage. Each step reports a DecodeStatus, and a failed allocation anywhere
 * becomes out_of_memory with out cleared.
 */
#include "pdfread/filter.h"

#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

#include "pdfread/lexer.h"
#include "pdfread/limits.h"

namespace pdfread {

namespace {

// Integer entry `key` of a parameter dictionary, or `fallback` when absent.
bool param_get(std::string_view s, const Value& params, std::string_view key, int64_t fallback, int64_t* out) {
  *out = fallback;
  // Parameters that are not a dictionary (null, or no entry at all) give every key its fallback,
  // and that counts as success.
  if (params.kind != ValueKind::dict) return true;
  Value v;
  Find found = dict_get(s, params, key, &v);
  if (found == Find::absent) return true;
  // A key that is present but holds no integer, such as /Columns 4.5, makes the whole decode
  // malformed rather than falling back.
  if (found == Find::malformed || v.kind != ValueKind::integer) return false;
  *out = v.number;
  return true;
}

// TIFF predictor 2: each sample is stored as the difference to the sample
// of the same colour component one pixel to the left.
void tiff_undo(int64_t colors, int64_t bits, size_t row_bytes, std::string* data) {
  auto* b = reinterpret_cast<unsigned char*>(data->data());
  // Integer division: a last row that is not complete is left as it is, and empty data gives zero
  // rows.
  const size_t rows = data->size() / row_bytes;
  const size_t components = static_cast<size_t>(colors);
  for (size_t r = 0; r < rows; r++) {
    unsigned char* row = b + r * row_bytes;
    if (bits == 8) {
      // Starts one pixel in, so the first pixel stays as stored. With colors 3, row[3] += row[0],
      // and the sum wraps modulo 256.
      for (size_t i = components; i < row_bytes; i++) row[i] = static_cast<unsigned char>(row[i] + row[i - components]);
    } else if (bits == 16) {
      for (size_t i = 2 * components; i + 1 < row_bytes; i += 2) {
        // Samples are big-endian pairs. The sum is cut to 16 bits when it is stored back.
        unsigned value = (row[i] << 8 | row[i + 1]) + (row[i - 2 * components] << 8 | row[i - 2 * components + 1]);
        row[i] = static_cast<unsigned char>(value >> 8);
        row[i + 1] = static_cast<unsigned char>(value);
      }
    } else {  // 1, 2 or 4 bits: samples packed from the high bit
      // The running value per component starts at 0 in each row. Example with bits 4 and colors 1:
      // byte 0x12 gives 1, then 2 + 1 = 3, so the byte becomes 0x13. The padding samples at the
      // row's end are decoded too.
      const unsigned mask = (1u << bits) - 1;
      const size_t samples = row_bytes * 8 / static_cast<size_t>(bits);
      std::vector<unsigned> last(components, 0);
      for (size_t k = 0; k < samples; k++) {
        size_t bit = k * static_cast<size_t>(bits);
        unsigned shift = static_cast<unsigned>(8 - bits - static_cast<int64_t>(bit % 8));
        unsigned char& byte = row[bit / 8];
        unsigned value = ((byte >> shift) + last[k % components]) & mask;
        last[k % components] = value;
        byte = static_cast<unsigned char>((byte & ~(mask << shift)) | value << shift);
      }
    }
  }
}

unsigned char paeth(unsigned char a, unsigned char b, unsigned char c) {
  // Predicts p = a + b - c and picks whichever of a, b, c is nearest, preferring a and then b on a
  // tie. With a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so c is chosen.
  int p = a + b - c;
  int pa = p > a ? p - a : a - p;
  int pb = p > b ? p - b : b - p;
  int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// PNG predictors: each row starts with its own filter type byte, which is
// dropped. A last row that is not complete is dropped as well.
DecodeStatus png_undo(size_t bpp, size_t row_bytes, std::string* data) {
  // Each stored row is one type byte plus row_bytes. With row_bytes 3, 9 bytes give 2 rows and the
  // last byte is dropped.
  const size_t rows = data->size() / (row_bytes + 1);
  std::string out(rows * row_bytes, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const auto* in = reinterpret_cast<const unsigned char*>(data->data());
  for (size_t r = 0; r < rows; r++) {
    const unsigned char* src = in + r * (row_bytes + 1);
    unsigned char* row = o + r * row_bytes;
    // The row above is read from the decoded output. For the first row it is absent, so b and c
    // count as 0.
    const unsigned char* up = r > 0 ? row - row_bytes : nullptr;
    unsigned char type = src[0];
    ++src;
    for (size_t i = 0; i < row_bytes; i++) {
      // a is the byte one whole pixel (bpp bytes) to the left in the decoded row; it is 0 within
      // the first pixel.
      unsigned char a = i >= bpp ? row[i - bpp] : 0;
      unsigned char b = up ? up[i] : 0;
      unsigned char c = up && i >= bpp ? up[i - bpp] : 0;
      switch (type) {
        case 0: row[i] = src[i]; break;
        case 1: row[i] = static_cast<unsigned char>(src[i] + a); break;
        case 2: row[i] = static_cast<unsigned char>(src[i] + b); break;
        // a + b is summed as int, so the average does not wrap before the division.
        case 3: row[i] = static_cast<unsigned char>(src[i] + (a + b) / 2); break;
        case 4: row[i] = static_cast<unsigned char>(src[i] + paeth(a, b, c)); break;
        // An unknown row type stops the decode; data is left as it came in, because the swap below
        // is never reached.
        default: return DecodeStatus::malformed;
      }
    }
  }
  data->swap(out);
  return DecodeStatus::ok;
}

}  // namespace

DecodeStatus flate_inflate(std::string_view in, size_t cap, std::string* out) {
  out->clear();
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // A failed inflateInit is reported as out_of_memory.
  if (inflateInit(&z) != Z_OK) return DecodeStatus::out_of_memory;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  // avail_in is a 32-bit count, so input past UINT32_MAX is handed over in chunks; fed counts the
  // bytes given so far.
  z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
  size_t fed = z.avail_in;
  unsigned char buffer[65536];
  DecodeStatus st = DecodeStatus::ok;
  for (;;) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    int rc = inflate(&z, Z_NO_FLUSH);
    size_t produced = sizeof buffer - z.avail_out;
    // out never grows past cap, so the subtraction cannot underflow. A chunk that would pass cap
    // ends with too_large and keeps only the earlier chunks.
    if (produced > cap - out->size()) {
      st = DecodeStatus::too_large;
      break;
    }
    out->append(reinterpret_cast<char*>(buffer), produced);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed < in.size()) {  // inputs past 4 GiB
      size_t rest = std::min<size_t>(in.size() - fed, UINT32_MAX);
      z.avail_in = static_cast<uInt>(rest);
      fed += rest;
      continue;
    }
    // Data that stops early keeps what was decoded; broken data does not.
    if (rc != Z_BUF_ERROR || z.avail_in != 0) st = rc == Z_MEM_ERROR ? DecodeStatus::out_of_memory : DecodeStatus::malformed;
    break;
  }
  // Reached on every path after a successful init, so zlib's state is always freed.
  inflateEnd(&z);
  return st;
}

DecodeStatus predictor_undo(int64_t predictor, int64_t colors, int64_t bits, int64_t columns, std::string* data) {
  if (predictor == 1) return DecodeStatus::ok;
  // 2 selects TIFF; any of 10 to 15 selects PNG, where each row's own type byte then decides the
  // filter.
  if (predictor != 2 && (predictor < 10 || predictor > 15)) return DecodeStatus::malformed;
  // These limits bound row_bytes; values outside them are malformed rather than clamped.
  if (colors < 1 || colors > 32 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) || columns < 1 ||
      columns > kLimits.max_predictor_columns)
    return DecodeStatus::malformed;
  // At most 32 * 16 * 2^20 bits: no overflow.
  const size_t row_bytes = static_cast<size_t>((colors * bits * columns + 7) / 8);
  if (predictor == 2) {
    tiff_undo(colors, bits, row_bytes, data);
    return DecodeStatus::ok;
  }
  // Whole bytes per pixel, at least 1. With colors 1 and bits 4 that gives 1; with colors 3 and
  // bits 16 it gives 6.
  const size_t bpp = static_cast<size_t>(std::max<int64_t>(1, colors * bits / 8));
  return png_undo(bpp, row_bytes, data);
}

DecodeStatus stream_decode(std::string_view s, const Value& dict, std::string_view raw, size_t cap, std::string* out) {
  try {
    // /Filter and /DecodeParms as lists of equal length (a single value is a list of one).
    Value filter, parms;
    Find has_filter = dict_get(s, dict, "Filter", &filter);
    Find has_parms = dict_get(s, dict, "DecodeParms", &parms);
    if (has_filter == Find::malformed || has_parms == Find::malformed) return DecodeStatus::malformed;
    std::vector<Value> filters, params;
    auto list = [&](Find found, const Value& v, std::vector<Value>* items) {
      // No /Filter, or a null one, gives an empty list, and the data is then taken as it is.
      if (found == Find::absent || v.kind == ValueKind::null) return true;
      if (v.kind != ValueKind::array) {
        items->push_back(v);
        return true;
      }
      // v.start is the '[' of the array. Items are read until the closing ']'. More than
      // max_filters items, or one that cannot be read, makes the list malformed.
      size_t pos = v.start + 1;
      for (;;) {
        pos = skip_white(s, pos);
        if (pos < v.end && s[pos] == ']') return true;
        Value item;
        if (static_cast<int>(items->size()) >= kLimits.max_filters || !value_read(s, pos, &item)) return false;
        items->push_back(item);
        pos = item.end;
      }
    };
    if (!list(has_filter, filter, &filters) || !list(has_parms, parms, &params)) return DecodeStatus::malformed;
    // out starts as raw cut to cap. With no filters this is the result, and raw longer than cap is
    // too_large.
    out->assign(raw.data(), std::min(raw.size(), cap));
    if (filters.empty() && raw.size() > cap) return DecodeStatus::too_large;
    for (size_t i = 0; i < filters.size(); i++) {
      if (filters[i].kind != ValueKind::name) return DecodeStatus::malformed;
      // Only FlateDecode is decoded; any other filter name returns unsupported.
      if (!name_is(s, filters[i], "FlateDecode")) return DecodeStatus::unsupported;
      std::string decoded;
      // The first filter reads raw in full, not the copy cut to cap. Later filters read the
      // previous filter's output.
      DecodeStatus st = flate_inflate(i == 0 ? raw : std::string_view(*out), cap, &decoded);
      if (st != DecodeStatus::ok) return st;
      // A filter without a matching /DecodeParms entry gets a default Value.
      Value p = i < params.size() ? params[i] : Value{};
      if (p.kind != ValueKind::dict && p.kind != ValueKind::null && p.kind != ValueKind::none)
        return DecodeStatus::malformed;
      // Defaults: no predictor, one colour, 8 bits, one column.
      int64_t predictor = 1, colors = 1, bits = 8, columns = 1;
      if (!param_get(s, p, "Predictor", 1, &predictor) || !param_get(s, p, "Colors", 1, &colors) ||
          !param_get(s, p, "BitsPerComponent", 8, &bits) || !param_get(s, p, "Columns", 1, &columns))
        return DecodeStatus::malformed;
      // The predictor is undone on each filter's output before the next filter runs.
      if ((st = predictor_undo(predictor, colors, bits, columns, &decoded)) != DecodeStatus::ok) return st;
      out->swap(decoded);
    }
    return DecodeStatus::ok;
  } catch (const std::bad_alloc&) {
    // Cleared so that partial data is never returned with out_of_memory.
    out->clear();
    return DecodeStatus::out_of_memory;
  }
}

}  // namespace pdfread

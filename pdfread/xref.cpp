/*
 * Builds an XrefTable by walking the cross-reference chain from a given offset. chain_read reads
 * each section with table_read (classic "xref") or stream_read (a cross-reference stream), then
 * follows /Prev until it is 0. Both readers record rows through entry_set, which keeps the first
 * kind written for each number; since the newest section is read first, the newest listing wins. A
 * set of visited offsets and kLimits.max_sections bound the walk. xref_read turns a bad_alloc
 * anywhere in the walk into out_of_memory with an emptied table.
 */
#include "pdfread/xref.h"

#include <algorithm>
#include <new>
#include <set>
#include <string>

#include "pdfread/filter.h"
#include "pdfread/lexer.h"
#include "pdfread/limits.h"
#include "pdfread/object.h"

namespace pdfread {

namespace {

// The entry count of a subsection at `pos`. A writer that forgot the line
// end after it runs the first 10-digit offset on: the last 10 digits of a
// longer run are that offset.
bool count_read(std::string_view s, size_t& pos, uint64_t* count) {
  size_t run_end = pos;
  while (run_end < s.size() && s[run_end] >= '0' && s[run_end] <= '9') ++run_end;
  size_t digits = run_end - pos;
  if (digits == 0) return false;
  // Runs of 11 to 19 digits are split: for "20000000123", the count is 2 and the remaining
  // "0000000123" is left as the first entry's offset. A run of exactly 10 digits, or of 20 or
  // more, fails at the next check.
  if (digits > 10) digits -= 10;
  if (digits > 9) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) value = value * 10 + static_cast<uint64_t>(s[pos + i] - '0');
  pos += digits;
  *count = value;
  return true;
}

// Records what the section being read says about `number`, unless a newer
// section listed it already.
void entry_set(XrefTable* table, uint64_t number, EntryKind kind, uint64_t offset, uint32_t generation) {
  // Raised even when a newer section already listed the number, so it covers every section read.
  if (kind == EntryKind::in_use || kind == EntryKind::compressed)
    table->highest_in_use = std::max(table->highest_in_use, static_cast<int64_t>(number));
  // New slots are value-initialised as unlisted.
  if (number >= table->entries.size()) table->entries.resize(static_cast<size_t>(number) + 1);
  XrefEntry& entry = table->entries[static_cast<size_t>(number)];
  // An entry already set by a section read earlier in the chain is left untouched.
  if (entry.kind != EntryKind::unlisted) return;
  entry.kind = kind;
  entry.offset = offset;
  entry.generation = generation;
}

// Object numbers a section may list lie below this.
uint64_t number_limit(std::string_view s) { return std::min<uint64_t>(kLimits.max_object_number + 1, s.size()); }

// One "xref" table at `p` (at the keyword) with its subsections;
// `trailer_pos` receives the position after "trailer".
XrefStatus table_read(std::string_view s, size_t p, XrefTable* table, size_t* trailer_pos) {
  // Skips the 4 bytes of "xref", which the caller has matched.
  p += 4;
  const uint64_t limit = number_limit(s);
  for (;;) {
    p = skip_white(s, p);
    if (keyword_at(s, p, "trailer")) break;
    uint64_t first = 0, count = 0;
    if (!parse_digits(s, p, kLimits.offset_digits, &first)) return XrefStatus::malformed;
    // A stray "." after the first number is accepted.
    if (p < s.size() && s[p] == '.') ++p;
    p = skip_white(s, p);
    if (!count_read(s, p, &count)) return XrefStatus::malformed;
    // Every entry takes at least six bytes; more entries than that cannot fit.
    if (first > limit || count > limit - first || count > (s.size() - p) / 6 + 1) return XrefStatus::malformed;
    for (uint64_t k = 0; k < count; k++) {
      uint64_t entry_offset = 0, generation = 0;
      p = skip_white(s, p);
      if (!parse_digits(s, p, kLimits.offset_digits, &entry_offset)) return XrefStatus::malformed;
      p = skip_white(s, p);
      if (!parse_digits(s, p, 5, &generation) || generation > kLimits.max_generation) return XrefStatus::malformed;
      p = skip_white(s, p);
      bool in_use = keyword_at(s, p, "n");
      if (!in_use && !keyword_at(s, p, "f")) return XrefStatus::malformed;
      // Skips the single letter "n" or "f" matched above.
      p++;
      entry_set(table, first + k, in_use ? EntryKind::in_use : EntryKind::free, entry_offset,
                static_cast<uint32_t>(generation));
    }
  }
  *trailer_pos = p + 7;
  return XrefStatus::ok;
}

XrefStatus decode_status(DecodeStatus st) {
  switch (st) {
    case DecodeStatus::ok:
      return XrefStatus::ok;
    case DecodeStatus::unsupported:
      return XrefStatus::unsupported;
    case DecodeStatus::out_of_memory:
      return XrefStatus::out_of_memory;
    default:
      return XrefStatus::malformed;
  }
}

// The integers of an array value, at most `max` of them.
bool integers_read(std::string_view s, const Value& array, size_t max, std::vector<int64_t>* out) {
  if (array.kind != ValueKind::array) return false;
  size_t pos = array.start + 1;
  for (;;) {
    pos = skip_white(s, pos);
    // A "]" ends the list; anything else must be an integer, and one item beyond max fails.
    if (pos < array.end && s[pos] == ']') return true;
    Value item;
    if (out->size() >= max || !value_read(s, pos, &item) || item.kind != ValueKind::integer) return false;
    out->push_back(item.number);
    pos = item.end;
  }
}

// Big-endian field of `width` bytes.
uint64_t field_read(const unsigned char* p, int width) {
  uint64_t v = 0;
  // Bytes 01 02 with width 2 give 0x0102 = 258; width 0 gives 0.
  for (int i = 0; i < width; i++) v = v << 8 | p[i];
  return v;
}

// A cross-reference stream at `offset`: its rows into the table and its
// dictionary, /Size and /W into `section`.
XrefStatus stream_read(std::string_view s, uint64_t offset, XrefTable* table, XrefSection* section) {
  ObjectLayout l;
  Value dict, v;
  if (!object_parse(s, static_cast<size_t>(offset), nullptr, &l) || !l.is_stream ||
      !value_read(s, l.body_begin, &dict) || dict.kind != ValueKind::dict)
    return XrefStatus::malformed;
  if (dict_get(s, dict, "Type", &v) != Find::found || !name_is(s, v, "XRef")) return XrefStatus::malformed;
  if (dict_get(s, dict, "Size", &v) != Find::found || v.kind != ValueKind::integer || v.number < 1 ||
      v.number > kLimits.max_object_number + 1)
    return XrefStatus::malformed;
  const int64_t size = v.number;

  std::vector<int64_t> w;
  if (dict_get(s, dict, "W", &v) != Find::found || !integers_read(s, v, 3, &w) || w.size() != 3)
    return XrefStatus::malformed;
  size_t row = 0;
  for (int64_t width : w) {
    // Each width from 0 to 8 fits a uint64_t field; a row of 0 bytes is refused, because row is a
    // divisor below.
    if (width < 0 || width > 8) return XrefStatus::malformed;
    row += static_cast<size_t>(width);
  }
  if (row == 0) return XrefStatus::malformed;

  // /Index: pairs of first number and count; [0 /Size] when absent.
  std::vector<int64_t> index;
  Find has_index = dict_get(s, dict, "Index", &v);
  if (has_index == Find::malformed) return XrefStatus::malformed;
  if (has_index == Find::found) {
    if (!integers_read(s, v, 2 * kLimits.max_sections, &index) || index.size() % 2 != 0) return XrefStatus::malformed;
  } else {
    // With no /Index, the stream covers numbers 0 to /Size - 1.
    index = {0, size};
  }
  const uint64_t limit = number_limit(s);
  // Bounding the running row count by max_rows keeps rows * row within kLimits.max_decoded without
  // overflow.
  const uint64_t max_rows = kLimits.max_decoded / row;
  uint64_t rows = 0;
  for (size_t i = 0; i < index.size(); i += 2) {
    if (index[i] < 0 || index[i + 1] < 0) return XrefStatus::malformed;
    auto first = static_cast<uint64_t>(index[i]), count = static_cast<uint64_t>(index[i + 1]);
    if (first > limit || count > limit - first || count > max_rows - rows) return XrefStatus::malformed;
    rows += count;
  }

  std::string data;
  XrefStatus st = decode_status(
      stream_decode(s, dict, s.substr(l.data_begin, l.data_end - l.data_begin), kLimits.max_decoded, &data));
  if (st != XrefStatus::ok) return st;
  // The decoded data must hold every row the /Index pairs promise; bytes beyond them are ignored.
  if (data.size() / row < rows) return XrefStatus::malformed;

  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const int w0 = static_cast<int>(w[0]), w1 = static_cast<int>(w[1]), w2 = static_cast<int>(w[2]);
  for (size_t i = 0; i < index.size(); i += 2) {
    auto first = static_cast<uint64_t>(index[i]), count = static_cast<uint64_t>(index[i + 1]);
    // p moves on one row per entry, through the subsections in /Index order.
    for (uint64_t k = 0; k < count; k++, p += row) {
      // A field of width 0 takes its default: type 1, and 0 for the others.
      uint64_t type = w0 ? field_read(p, w0) : 1;
      uint64_t f2 = field_read(p + w0, w1);
      uint64_t f3 = field_read(p + w0 + w1, w2);
      switch (type) {
        case 0:
        case 1:
          if (f3 > kLimits.max_generation) return XrefStatus::malformed;
          entry_set(table, first + k, type == 1 ? EntryKind::in_use : EntryKind::free, f2, static_cast<uint32_t>(f3));
          break;
        case 2:
          // For a compressed entry, f2 is the number of the object stream holding it (never 0),
          // and f3 its index there.
          if (f2 == 0 || f2 > static_cast<uint64_t>(kLimits.max_object_number) ||
              f3 >= static_cast<uint64_t>(kLimits.max_objstm_objects))
            return XrefStatus::malformed;
          entry_set(table, first + k, EntryKind::compressed, f2, static_cast<uint32_t>(f3));
          break;
        default:  // other types stand for the null object: nothing is there
          entry_set(table, first + k, EntryKind::free, 0, 0);
          break;
      }
    }
  }
  section->kind = SectionKind::stream;
  section->offset = offset;
  section->trailer = dict;
  section->size = size;
  section->stream_number = l.number;
  section->stream_generation = static_cast<uint32_t>(l.generation);
  for (int i = 0; i < 3; i++) section->widths[i] = static_cast<int>(w[static_cast<size_t>(i)]);
  return XrefStatus::ok;
}

// An offset value of a trailer key: absent is 0.
XrefStatus offset_get(std::string_view s, const Value& trailer, std::string_view key, uint64_t* out) {
  Value v;
  *out = 0;
  Find found = dict_get(s, trailer, key, &v);
  if (found == Find::malformed) return XrefStatus::malformed;
  if (found == Find::absent) return XrefStatus::ok;
  // An offset must lie inside the file; an explicit 0 yields the same result as an absent key, and
  // for /Prev that ends the chain.
  if (v.kind != ValueKind::integer || v.number < 0 || static_cast<uint64_t>(v.number) >= s.size())
    return XrefStatus::malformed;
  *out = static_cast<uint64_t>(v.number);
  return XrefStatus::ok;
}

// A table's trailer: /Size in range; `prev` and `xref_stm` receive /Prev
// and /XRefStm (0 when absent).
XrefStatus trailer_check(std::string_view s, const Value& trailer, XrefSection* section, uint64_t* prev,
                         uint64_t* xref_stm) {
  Value v;
  Find found = dict_get(s, trailer, "Size", &v);
  if (found == Find::malformed) return XrefStatus::malformed;
  if (found == Find::found) {
    if (v.kind != ValueKind::integer || v.number < 1 || v.number > kLimits.max_object_number + 1)
      return XrefStatus::malformed;
    section->size = v.number;
  }
  XrefStatus st = offset_get(s, trailer, "Prev", prev);
  // /XRefStm is read only when /Prev was read without error.
  return st == XrefStatus::ok ? offset_get(s, trailer, "XRefStm", xref_stm) : st;
}

XrefStatus chain_read(std::string_view s, uint64_t offset, XrefTable* table) {
  *table = XrefTable{};
  table->startxref = offset;
  std::set<uint64_t> seen;
  for (;;) {
    // A section offset seen twice (a /Prev loop), or more sections than kLimits.max_sections,
    // fails the chain.
    if (!seen.insert(offset).second || seen.size() > kLimits.max_sections) return XrefStatus::malformed;
    XrefSection section;
    uint64_t prev = 0;
    size_t p = static_cast<size_t>(offset);
    while (p < s.size() && is_white(static_cast<unsigned char>(s[p]))) p++;
    if (keyword_at(s, p, "xref")) {
      size_t trailer_pos = 0;
      XrefStatus st = table_read(s, p, table, &trailer_pos);
      if (st != XrefStatus::ok) return st;
      Value trailer;
      if (!value_read(s, trailer_pos, &trailer) || trailer.kind != ValueKind::dict) return XrefStatus::malformed;
      section.offset = offset;
      section.trailer = trailer;
      uint64_t xref_stm = 0;
      if ((st = trailer_check(s, trailer, &section, &prev, &xref_stm)) != XrefStatus::ok) return st;
      if (xref_stm != 0) {
        // A hybrid file: the stream completes this table (the table's own
        // entries win); its dictionary is not a trailer of the chain.
        XrefSection hidden;
        // Read after the table's own rows, so entry_set keeps those; the stream's /Size, /W and
        // dictionary, collected in hidden, are discarded.
        if ((st = stream_read(s, xref_stm, table, &hidden)) != XrefStatus::ok) return st;
        section.xref_stm = xref_stm;
      }
    } else {
      XrefStatus st = stream_read(s, offset, table, &section);
      if (st != XrefStatus::ok) return st;
      // For a stream section, only /Prev is followed; a /XRefStm key in its dictionary is not
      // read.
      if ((st = offset_get(s, section.trailer, "Prev", &prev)) != XrefStatus::ok) return st;
    }
    // Pushed together, so trailers[i] is the trailer of sections[i].
    table->trailers.push_back(section.trailer);
    table->sections.push_back(section);
    if (prev == 0) return XrefStatus::ok;
    offset = prev;
  }
}

}  // namespace

size_t eof_marker_find(std::string_view s) {
  // Only the last kLimits.tail_window bytes are searched; a shorter file is searched whole.
  size_t tail_begin = s.size() > kLimits.tail_window ? s.size() - kLimits.tail_window : 0;
  size_t at = s.substr(tail_begin).rfind("%%EOF");
  return at == std::string_view::npos ? at : tail_begin + at;
}

XrefStatus startxref_find(std::string_view s, size_t end, uint64_t* offset) {
  size_t tail_begin = s.size() > kLimits.tail_window ? s.size() - kLimits.tail_window : 0;
  end = std::min(end, s.size());
  // An end before the window leaves nothing to search.
  if (end < tail_begin) return XrefStatus::no_startxref;
  size_t at = s.substr(tail_begin, end - tail_begin).rfind("startxref");
  if (at == std::string_view::npos) return XrefStatus::no_startxref;
  // Adding 9 skips "startxref".
  size_t p = skip_white(s, tail_begin + at + 9);
  uint64_t value = 0;
  // The offset must be a position inside the file.
  if (!parse_digits(s, p, kLimits.offset_digits, &value) || value >= s.size()) return XrefStatus::bad_startxref;
  *offset = value;
  return XrefStatus::ok;
}

XrefStatus xref_read(std::string_view s, uint64_t offset, XrefTable* table) {
  try {
    return chain_read(s, offset, table);
  } catch (const std::bad_alloc&) {
    *table = XrefTable{};
    return XrefStatus::out_of_memory;
  }
}

}  // namespace pdfread

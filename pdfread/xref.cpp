#include "pdfread/xref.h"

#include <algorithm>
#include <new>
#include <set>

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
  if (digits > 10) digits -= 10;
  if (digits > 9) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) value = value * 10 + static_cast<uint64_t>(s[pos + i] - '0');
  pos += digits;
  *count = value;
  return true;
}

// One "xref" table at `offset` with its subsections; `trailer_pos` receives
// the position after "trailer".
XrefStatus section_read(std::string_view s, uint64_t offset, XrefTable* table, size_t* trailer_pos) {
  size_t p = static_cast<size_t>(offset);
  while (p < s.size() && is_white(static_cast<unsigned char>(s[p]))) p++;
  if (!keyword_at(s, p, "xref")) {
    int64_t number = 0, generation = 0;
    size_t q = p;
    return object_header(s, q, &number, &generation) ? XrefStatus::unsupported : XrefStatus::malformed;
  }
  p += 4;
  const uint64_t number_limit = std::min<uint64_t>(kLimits.max_object_number + 1, s.size());
  for (;;) {
    p = skip_white(s, p);
    if (keyword_at(s, p, "trailer")) break;
    uint64_t first = 0, count = 0;
    if (!parse_digits(s, p, kLimits.offset_digits, &first)) return XrefStatus::malformed;
    if (p < s.size() && s[p] == '.') ++p;
    p = skip_white(s, p);
    if (!count_read(s, p, &count)) return XrefStatus::malformed;
    // Every entry takes at least six bytes; more entries than that cannot fit.
    if (first > number_limit || count > number_limit - first || count > (s.size() - p) / 6 + 1)
      return XrefStatus::malformed;
    for (uint64_t k = 0; k < count; k++) {
      uint64_t entry_offset = 0, generation = 0;
      p = skip_white(s, p);
      if (!parse_digits(s, p, kLimits.offset_digits, &entry_offset)) return XrefStatus::malformed;
      p = skip_white(s, p);
      if (!parse_digits(s, p, 5, &generation) || generation > kLimits.max_generation) return XrefStatus::malformed;
      p = skip_white(s, p);
      bool in_use = keyword_at(s, p, "n");
      if (!in_use && !keyword_at(s, p, "f")) return XrefStatus::malformed;
      p++;
      size_t number = static_cast<size_t>(first + k);
      if (in_use) table->highest_in_use = std::max(table->highest_in_use, static_cast<int64_t>(number));
      if (number >= table->entries.size()) table->entries.resize(number + 1);
      XrefEntry& entry = table->entries[number];
      if (entry.kind != EntryKind::unlisted) continue;  // a newer section lists it
      entry.kind = in_use ? EntryKind::in_use : EntryKind::free;
      entry.offset = entry_offset;
      entry.generation = static_cast<uint32_t>(generation);
    }
  }
  *trailer_pos = p + 7;
  return XrefStatus::ok;
}

// The trailer's own checks; `prev` receives /Prev (0 when there is none).
XrefStatus trailer_check(std::string_view s, const Value& trailer, uint64_t* prev) {
  Value v;
  Find found = dict_get(s, trailer, "XRefStm", &v);
  if (found == Find::malformed) return XrefStatus::malformed;
  if (found == Find::found) return XrefStatus::unsupported;
  if (dict_get(s, trailer, "Size", &v) == Find::found &&
      (v.kind != ValueKind::integer || v.number < 1 || v.number > kLimits.max_object_number + 1))
    return XrefStatus::malformed;
  *prev = 0;
  if (dict_get(s, trailer, "Prev", &v) == Find::found) {
    if (v.kind != ValueKind::integer || v.number < 0 || static_cast<uint64_t>(v.number) >= s.size())
      return XrefStatus::malformed;
    *prev = static_cast<uint64_t>(v.number);
  }
  return XrefStatus::ok;
}

XrefStatus chain_read(std::string_view s, uint64_t offset, XrefTable* table) {
  *table = XrefTable{};
  table->startxref = offset;
  std::set<uint64_t> seen;
  for (;;) {
    if (!seen.insert(offset).second || seen.size() > kLimits.max_sections) return XrefStatus::malformed;
    size_t trailer_pos = 0;
    XrefStatus st = section_read(s, offset, table, &trailer_pos);
    if (st != XrefStatus::ok) return st;
    Value trailer;
    if (!value_read(s, trailer_pos, &trailer) || trailer.kind != ValueKind::dict) return XrefStatus::malformed;
    uint64_t prev = 0;
    if ((st = trailer_check(s, trailer, &prev)) != XrefStatus::ok) return st;
    table->trailers.push_back(trailer);
    if (prev == 0) return XrefStatus::ok;
    offset = prev;
  }
}

}  // namespace

size_t eof_marker_find(std::string_view s) {
  size_t tail_begin = s.size() > kLimits.tail_window ? s.size() - kLimits.tail_window : 0;
  size_t at = s.substr(tail_begin).rfind("%%EOF");
  return at == std::string_view::npos ? at : tail_begin + at;
}

XrefStatus startxref_find(std::string_view s, size_t end, uint64_t* offset) {
  size_t tail_begin = s.size() > kLimits.tail_window ? s.size() - kLimits.tail_window : 0;
  end = std::min(end, s.size());
  if (end < tail_begin) return XrefStatus::no_startxref;
  size_t at = s.substr(tail_begin, end - tail_begin).rfind("startxref");
  if (at == std::string_view::npos) return XrefStatus::no_startxref;
  size_t p = skip_white(s, tail_begin + at + 9);
  uint64_t value = 0;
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

/*
 * Finds indirect objects by their text. object_header reads "N G obj" and is the first step of the
 * other three functions. object_value reads the one value after the header, and object_integer
 * reads a one-integer object used as an indirect stream length. object_parse measures a whole
 * object with its stream data, calling the caller's LengthLookup when /Length is a reference.
 */
#include "pdfread/object.h"

#include "pdfread/lexer.h"
#include "pdfread/limits.h"

namespace pdfread {

bool object_header(std::string_view s, size_t& pos, int64_t* number, int64_t* generation) {
  size_t p = skip_white(s, pos);
  uint64_t n = 0, g = 0;
  if (!parse_digits(s, p, kLimits.offset_digits, &n)) return false;
  size_t q = skip_white(s, p);
  // The checks q == p and r == q demand white space between the parts, so "1 0obj" fails; the
  // generation is at most five digits and at most 65535.
  if (q == p || !parse_digits(s, q, 5, &g) || g > kLimits.max_generation) return false;
  size_t r = skip_white(s, q);
  if (r == q || !keyword_at(s, r, "obj")) return false;
  *number = static_cast<int64_t>(n);
  *generation = static_cast<int64_t>(g);
  pos = r + 3;
  return true;
}

bool object_value(std::string_view s, uint64_t offset, int64_t number, Value* value, size_t* header,
                  int64_t* generation) {
  if (offset >= s.size()) return false;
  size_t pos = skip_white(s, static_cast<size_t>(offset));
  size_t start = pos;
  int64_t n = 0, g = 0;
  if (!object_header(s, pos, &n, &g) || n != number) return false;
  // A bare keyword is refused, so an empty "1 0 obj endobj" yields no value here.
  if (!value_read(s, pos, value) || value->kind == ValueKind::keyword) return false;
  if (header) *header = start;
  if (generation) *generation = g;
  return true;
}

bool object_integer(std::string_view s, size_t pos, int64_t number, int64_t generation, int64_t* value) {
  int64_t n = 0, g = 0;
  if (pos > s.size() || !object_header(s, pos, &n, &g) || n != number || g != generation) return false;
  Value v;
  if (!value_read(s, pos, &v) || v.kind != ValueKind::integer) return false;
  *value = v.number;
  // The integer must be followed directly by endobj, so an object holding anything more is
  // refused.
  return keyword_at(s, skip_white(s, v.end), "endobj");
}

bool object_parse(std::string_view s, size_t pos, const LengthLookup& lookup, ObjectLayout* layout) {
  ObjectLayout l;
  l.begin = skip_white(s, pos);
  size_t p = l.begin;
  if (!object_header(s, p, &l.number, &l.generation)) return false;
  l.body_begin = p;
  size_t value_begin = skip_white(s, p);
  if (keyword_at(s, value_begin, "endobj")) {
    l.body_end = value_begin;  // an empty object
  } else {
    p = value_begin;
    if (!skip_value(s, p)) return false;
    l.body_end = p;
  }
  p = skip_white(s, l.body_end);
  if (keyword_at(s, p, "stream")) {
    l.is_stream = true;
    p += 6;
    l.keyword_end = p;
    // One CR, one LF or a CRLF after "stream" belongs to the keyword, not to the data.
    if (p < s.size() && s[p] == '\r') p++;
    if (p < s.size() && s[p] == '\n') p++;
    l.data_begin = p;

    bool length_ok = false;
    std::string_view length_value;
    int64_t length = -1, ref_number = 0, ref_generation = 0;
    if (s[value_begin] == '<' && dict_find(s, value_begin, "/Length", &length_value)) {
      if (!value_integer(length_value, &length)) {
        if (!value_reference(length_value, &ref_number, &ref_generation) || !lookup ||
            !lookup(ref_number, ref_generation, &length))
          length = -1;
      }
    }
    // /Length is compared with the count of bytes left, so a huge /Length cannot overflow the
    // addition below.
    if (length >= 0 && static_cast<uint64_t>(length) <= s.size() - l.data_begin) {
      size_t after = l.data_begin + static_cast<size_t>(length);
      size_t q = after;
      while (q < s.size() && is_white(static_cast<unsigned char>(s[q]))) q++;
      if (bytes_at(s, q, "endstream")) {
        length_ok = true;
        l.data_end = after;
        p = q;
      }
    }
    // This fallback runs when /Length is absent, unresolvable or not followed by endstream. The
    // data then ends at the first endstream less one line end, so "xyz\r\nendstream" ends right
    // after "xyz".
    if (!length_ok) {
      size_t found = s.find("endstream", l.data_begin);
      if (found == std::string_view::npos) return false;
      size_t e = found;
      if (e > l.data_begin && s[e - 1] == '\n') e--;
      if (e > l.data_begin && s[e - 1] == '\r') e--;
      l.data_end = e;
      p = found;
    }
    p = skip_white(s, p + 9);
  }
  if (!keyword_at(s, p, "endobj")) return false;
  l.end = p + 6;
  *layout = l;
  return true;
}

}  // namespace pdfread

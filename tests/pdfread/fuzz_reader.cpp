// Fuzz target for the shared reader alone: the cross-reference chain from
// the last "startxref" (tables, streams, hybrids), then every object it
// lists, from the file or from object streams, walked as a value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdfread/objstm.h"
#include "pdfread/value.h"
#include "pdfread/xref.h"

namespace {

// Objects read per input at most: enough for any seed, bounded for speed.
constexpr size_t kMaxObjects = 100000;

void value_walk(std::string_view s, const pdfread::Value& v) {
  if (v.kind != pdfread::ValueKind::dict) return;
  pdfread::DictIter iter = pdfread::dict_begin(s, v);
  pdfread::Value key, value;
  while (pdfread::dict_next(&iter, &key, &value)) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  uint64_t start = 0;
  if (pdfread::startxref_find(s, s.size(), &start) != pdfread::XrefStatus::ok) return 0;
  pdfread::XrefTable table;
  if (pdfread::xref_read(s, start, &table) != pdfread::XrefStatus::ok) return 0;
  pdfread::ObjectReader reader = pdfread::object_reader(s, &table);
  for (size_t n = 0; n < table.entries.size() && n < kMaxObjects; n++) {
    pdfread::ObjectAt at;
    if (pdfread::object_get(&reader, static_cast<int64_t>(n), &at) == pdfread::ObjectStatus::ok)
      value_walk(at.span, at.value);
  }
  return 0;
}

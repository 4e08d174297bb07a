/*
 * Turns an object number into the place its value lies. object_get reads an in-file entry at its
 * offset; a compressed entry names an object stream and an index and goes through objstm_get.
 * objstm_get returns a stream cached in reader->streams or calls stream_load. stream_load lays out
 * the stream object, optionally decrypts it, decodes it, charges its size to decoded_total and
 * parses its header with objstm_parse. Cached streams live as long as the reader, so spans into
 * their data stay valid.
 */
#include "pdfread/objstm.h"

#include <new>

#include "pdfread/filter.h"
#include "pdfread/lexer.h"
#include "pdfread/limits.h"
#include "pdfread/object.h"

namespace pdfread {

namespace {

// too_large and malformed both become malformed, since ObjectStatus has no separate status for a
// cap.
ObjectStatus status_of(DecodeStatus st) {
  switch (st) {
    case DecodeStatus::ok:
      return ObjectStatus::ok;
    case DecodeStatus::unsupported:
      return ObjectStatus::unsupported;
    case DecodeStatus::out_of_memory:
      return ObjectStatus::out_of_memory;
    default:
      return ObjectStatus::malformed;
  }
}

const XrefEntry* entry_of(const ObjectReader& r, int64_t number) {
  if (number < 0 || static_cast<uint64_t>(number) >= r.table->entries.size()) return nullptr;
  return &r.table->entries[static_cast<size_t>(number)];
}

ObjectStatus stream_load(ObjectReader* r, int64_t number, const ObjStm** out) {
  const XrefEntry* entry = entry_of(*r, number);
  // The stream itself must be an object in the file: never compressed, so
  // no stream can lead back to itself.
  if (!entry || entry->kind != EntryKind::in_use || entry->offset >= r->file.size()) return ObjectStatus::malformed;
  std::string_view s = r->file;
  // Resolves an indirect /Length only through an in-file entry whose object is a single integer.
  auto lookup = [r](int64_t n, int64_t generation, int64_t* length) {
    const XrefEntry* e = entry_of(*r, n);
    return e && e->kind == EntryKind::in_use && e->offset < r->file.size() &&
           object_integer(r->file, static_cast<size_t>(e->offset), n, generation, length);
  };
  ObjectLayout l;
  Value dict;
  if (!object_parse(s, static_cast<size_t>(entry->offset), lookup, &l) || !l.is_stream || l.number != number ||
      l.generation != static_cast<int64_t>(entry->generation) || !value_read(s, l.body_begin, &dict) ||
      dict.kind != ValueKind::dict)
    return ObjectStatus::malformed;
  std::string_view raw = s.substr(l.data_begin, l.data_end - l.data_begin);
  std::string decrypted;
  if (r->decrypt) {
    decrypted.assign(raw);
    if (!r->decrypt(number, entry->generation, &decrypted)) return ObjectStatus::malformed;
    raw = decrypted;
  }
  std::string data;
  ObjectStatus st = status_of(stream_decode(s, dict, raw, kLimits.max_decoded, &data));
  if (st != ObjectStatus::ok) return st;
  // decoded_total never exceeds max_decoded_total, because each load is checked here before it is
  // added, so this subtraction cannot wrap.
  if (data.size() > kLimits.max_decoded_total - r->decoded_total) return ObjectStatus::malformed;
  auto stream = std::make_unique<ObjStm>();
  if ((st = objstm_parse(s, dict, std::move(data), stream.get())) != ObjectStatus::ok) return st;
  stream->number = number;
  r->decoded_total += stream->data.size();
  *out = stream.get();
  r->streams.emplace(number, std::move(stream));
  return ObjectStatus::ok;
}

}  // namespace

ObjectReader object_reader(std::string_view file, const XrefTable* table, StreamDecrypt decrypt) {
  ObjectReader r;
  r.file = file;
  r.table = table;
  r.decrypt = std::move(decrypt);
  return r;
}

ObjectStatus objstm_parse(std::string_view s, const Value& dict, std::string data, ObjStm* stream) {
  Value v;
  if (dict_get(s, dict, "Type", &v) != Find::found || !name_is(s, v, "ObjStm")) return ObjectStatus::malformed;
  if (dict_get(s, dict, "N", &v) != Find::found || v.kind != ValueKind::integer || v.number < 0 ||
      v.number > kLimits.max_objstm_objects)
    return ObjectStatus::malformed;
  const auto n = static_cast<size_t>(v.number);
  if (dict_get(s, dict, "First", &v) != Find::found || v.kind != ValueKind::integer || v.number < 0 ||
      static_cast<uint64_t>(v.number) > data.size())
    return ObjectStatus::malformed;
  const auto first = static_cast<size_t>(v.number);
  // Each pair takes at least four bytes of the header.
  if (n > first / 4 + 1) return ObjectStatus::malformed;
  std::string_view header = std::string_view(data).substr(0, first);
  stream->objects.clear();
  stream->objects.reserve(n);
  size_t p = 0;
  for (size_t i = 0; i < n; i++) {
    uint64_t number = 0, offset = 0;
    p = skip_white(header, p);
    if (!parse_digits(header, p, kLimits.offset_digits, &number)) return ObjectStatus::malformed;
    p = skip_white(header, p);
    if (!parse_digits(header, p, kLimits.offset_digits, &offset)) return ObjectStatus::malformed;
    // Offsets count from /First and must point inside the data after the header; the stored
    // position is absolute, so /First 10 with offset 0 gives 10.
    if (number > static_cast<uint64_t>(kLimits.max_object_number) || offset >= data.size() - first)
      return ObjectStatus::malformed;
    stream->objects.emplace_back(static_cast<int64_t>(number), first + static_cast<size_t>(offset));
  }
  stream->data = std::move(data);
  return ObjectStatus::ok;
}

ObjectStatus objstm_get(ObjectReader* reader, int64_t number, const ObjStm** stream) {
  // An allocation failure anywhere in the lookup or the load, including the cache insertion, is
  // returned as out_of_memory instead of propagating.
  try {
    auto found = reader->streams.find(number);
    if (found != reader->streams.end()) {
      *stream = found->second.get();
      return ObjectStatus::ok;
    }
    return stream_load(reader, number, stream);
  } catch (const std::bad_alloc&) {
    return ObjectStatus::out_of_memory;
  }
}

ObjectStatus object_get(ObjectReader* reader, int64_t number, ObjectAt* at) {
  const XrefEntry* entry = entry_of(*reader, number);
  if (!entry || entry->kind == EntryKind::free || entry->kind == EntryKind::unlisted) return ObjectStatus::absent;
  *at = ObjectAt{};
  if (entry->kind == EntryKind::in_use) {
    int64_t generation = 0;
    if (!object_value(reader->file, entry->offset, number, &at->value, &at->header, &generation) ||
        generation != static_cast<int64_t>(entry->generation))
      return ObjectStatus::malformed;
    at->span = reader->file;
    at->generation = entry->generation;
    return ObjectStatus::ok;
  }
  const ObjStm* stream = nullptr;
  ObjectStatus st = objstm_get(reader, static_cast<int64_t>(entry->offset), &stream);
  if (st != ObjectStatus::ok) return st;
  // For a compressed entry, offset holds the object stream's number and generation holds the index
  // within it; the pair listed at that index must carry the requested number.
  if (entry->generation >= stream->objects.size() || stream->objects[entry->generation].first != number)
    return ObjectStatus::malformed;
  std::string_view data = stream->data;
  if (!value_read(data, stream->objects[entry->generation].second, &at->value) ||
      at->value.kind == ValueKind::keyword)
    return ObjectStatus::malformed;
  at->span = data;
  at->compressed = true;
  at->stream = stream->number;
  return ObjectStatus::ok;
}

}  // namespace pdfread

// Objects by number, wherever the cross-reference table puts them: in the
// file ("N G obj" at an offset) or inside an object stream (/Type /ObjStm,
// /N pairs of number and offset before /First, FlateDecode data). Each
// object stream is decoded once and kept for the life of the reader, so
// reading every object of a large stream costs one decode; the decoded
// bytes a reader keeps are capped (Limits::max_decoded_total).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfread/value.h"
#include "pdfread/xref.h"

namespace pdfread {

// One decoded object stream.
struct ObjStm {
  int64_t number = 0;
  std::string data;  // the decoded stream
  // Per index: the object number and where its value starts in `data`.
  std::vector<std::pair<int64_t, size_t>> objects;
};

// Undoes the encryption of a stream's raw data in place (an object stream
// of an encrypted file); false when it cannot.
using StreamDecrypt = std::function<bool(int64_t number, uint32_t generation, std::string* data)>;

// The reader's context over one file and its table. `file` and `table`
// must outlive it.
struct ObjectReader {
  std::string_view file;
  const XrefTable* table = nullptr;
  StreamDecrypt decrypt;  // optional
  std::map<int64_t, std::unique_ptr<ObjStm>> streams;
  uint64_t decoded_total = 0;
};

ObjectReader object_reader(std::string_view file, const XrefTable* table, StreamDecrypt decrypt = nullptr);

enum class ObjectStatus {
  ok,
  absent,         // free, unlisted or past the table: the null object
  unsupported,    // an object stream with a filter other than FlateDecode
  malformed,      // damaged object or object stream; a limit exceeded
  out_of_memory,
};

// Where the value of one object lies. `span` is the file for an object in
// the file, or the decoded object stream (valid as long as the reader).
struct ObjectAt {
  std::string_view span;
  Value value;
  uint32_t generation = 0;
  bool compressed = false;  // inside an object stream
  size_t header = 0;        // in the file: the position of "N G obj"
  int64_t stream = -1;      // compressed: the object stream's number
};

// The value of object `number`. An object in the file must have the header
// its entry names (number and generation); one in an object stream must be
// listed at its index under its number, and the stream itself must be an
// object in the file (never in another object stream).
ObjectStatus object_get(ObjectReader* reader, int64_t number, ObjectAt* at);

// The object stream numbered `number`, decoded (or taken from the cache).
ObjectStatus objstm_get(ObjectReader* reader, int64_t number, const ObjStm** stream);

// Parses an object stream from its dictionary (in `s`) and decoded data.
ObjectStatus objstm_parse(std::string_view s, const Value& dict, std::string data, ObjStm* stream);

}  // namespace pdfread

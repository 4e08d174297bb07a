// The cross-reference chain: the last "startxref", then each section from
// the newest one back through /Prev, into one table of entries indexed by
// object number (the newest section that lists a number wins). A section is
// a classic "xref" table or a cross-reference stream (/Type /XRef, with /W,
// /Index and FlateDecode predictors); a table's /XRefStm (a hybrid file) is
// read right after that table, for the numbers the table does not list,
// before its /Prev is followed. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdfread/value.h"

namespace pdfread {

// What a section says about one object number.
enum class EntryKind : uint8_t {
  unlisted = 0,  // no section lists the number
  free,          // "f" or type 0: the object does not exist
  in_use,        // "n" or type 1: the object is at `offset`
  compressed,    // type 2: in the object stream numbered `offset`, at index `generation`
};

struct XrefEntry {
  EntryKind kind = EntryKind::unlisted;
  uint32_t generation = 0;  // compressed: the index within the object stream (the generation is 0)
  uint64_t offset = 0;      // in_use: byte offset of "N G obj"; free: the next free number
};

enum class SectionKind : uint8_t { table, stream };

// One section of the chain as it was found.
struct XrefSection {
  SectionKind kind = SectionKind::table;
  uint64_t offset = 0;         // "xref", or the "N G obj" of the stream
  Value trailer;               // the trailer, or the stream's dictionary
  int64_t size = 0;            // /Size; 0 when a table's trailer has none
  int64_t stream_number = -1;  // stream: its object number
  uint32_t stream_generation = 0;
  int widths[3] = {0, 0, 0};   // stream: /W
  uint64_t xref_stm = 0;       // table: the /XRefStm stream it was read with; 0 for none
};

struct XrefTable {
  uint64_t startxref = 0;             // where the newest section starts
  std::vector<XrefEntry> entries;     // index = object number; at most Limits::max_object_number + 1
  std::vector<Value> trailers;        // each section's trailer dictionary (a stream's dictionary), newest first
  std::vector<XrefSection> sections;  // the same sections with their kind, newest first
  int64_t highest_in_use = -1;        // highest number any section lists in use or compressed
};

enum class XrefStatus {
  ok,
  no_startxref,   // no "startxref" near the end
  bad_startxref,  // its offset is missing or outside the file
  unsupported,    // a cross-reference stream with a filter other than FlateDecode
  malformed,      // damaged tables, streams, trailers or /Prev links; a limit exceeded
  out_of_memory,  // the table could not grow
};

// Position of the last "%%EOF" in the last Limits::tail_window bytes, or
// std::string_view::npos.
size_t eof_marker_find(std::string_view s);

// The offset after the last "startxref" that starts in the last
// Limits::tail_window bytes and before `end`.
XrefStatus startxref_find(std::string_view s, size_t end, uint64_t* offset);

// Reads the chain that starts with the section at `offset`. Each trailer
// must be a dictionary; /Size, where present (always in a stream), an
// integer from 1 to Limits::max_object_number + 1; /Prev and /XRefStm
// offsets inside the file (/Prev 0 ends the chain). Numbers a section lists
// must lie below both that limit and the file's size; a stream's decoded
// data is at most Limits::max_decoded bytes. Never throws.
XrefStatus xref_read(std::string_view s, uint64_t offset, XrefTable* table);

}  // namespace pdfread

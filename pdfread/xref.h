// The cross-reference chain: the last "startxref", then each section from
// the newest one back through /Prev, into one table of entries indexed by
// object number (the newest section that lists a number wins). Sections are
// classic "xref" tables; a chain that needs a cross-reference stream (at the
// start offset, at a /Prev, or through a hybrid file's /XRefStm) is reported
// as unsupported rather than read in part. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdfread/value.h"

namespace pdfread {

// What a section says about one object number. Objects kept inside object
// streams would come as one more kind, with the stream's number in `offset`
// and the index within it in `generation`.
enum class EntryKind : uint8_t {
  unlisted = 0,  // no section lists the number
  free,          // "f": the object does not exist
  in_use,        // "n": the object is at `offset`
};

struct XrefEntry {
  EntryKind kind = EntryKind::unlisted;
  uint32_t generation = 0;
  uint64_t offset = 0;  // in_use: byte offset of "N G obj"; free: the next free number
};

struct XrefTable {
  uint64_t startxref = 0;          // where the newest section starts
  std::vector<XrefEntry> entries;  // index = object number; at most Limits::max_object_number + 1
  std::vector<Value> trailers;     // each section's trailer dictionary, newest first
  int64_t highest_in_use = -1;     // highest number any section lists in use
};

enum class XrefStatus {
  ok,
  no_startxref,   // no "startxref" near the end
  bad_startxref,  // its offset is missing or outside the file
  unsupported,    // a cross-reference stream where a table should be, or /XRefStm
  malformed,      // damaged tables, trailers or /Prev links; a limit exceeded
  out_of_memory,  // the table could not grow
};

// Position of the last "%%EOF" in the last Limits::tail_window bytes, or
// std::string_view::npos.
size_t eof_marker_find(std::string_view s);

// The offset after the last "startxref" that starts in the last
// Limits::tail_window bytes and before `end`.
XrefStatus startxref_find(std::string_view s, size_t end, uint64_t* offset);

// Reads the chain that starts with the section at `offset`. Each trailer
// must be a dictionary; /Size, where present, an integer from 1 to
// Limits::max_object_number + 1; /Prev an offset inside the file (0 ends the
// chain). Numbers a section lists must lie below both that limit and the
// file's size. Never throws.
XrefStatus xref_read(std::string_view s, uint64_t offset, XrefTable* table);

}  // namespace pdfread

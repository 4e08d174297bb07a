// The working document of one library call: the whole input read into a
// list of objects (one text per object number), the trailer's values and,
// for an encrypted input, its encryption dictionary. Objects kept in object
// streams become plain objects of the list; the object streams and
// cross-reference streams themselves are dropped, so the document is always
// written with one classic cross-reference table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypt/status.h"
#include "pdfread/limits.h"
#include "pdfread/objstm.h"
#include "pdfread/xref.h"

namespace cryvelt {

// Objects in one file at most (numbers 0 to the reader's highest number).
inline constexpr int64_t kMaxObjects = pdfread::kLimits.max_object_number + 1;

struct PdfObject {
  int64_t offset = 0;  // position in the input; <= 0: not in the file
  int generation = 0;
  char type = 'n';          // 'n' in use, 'f' free
  bool listed = false;      // some cross-reference section had an entry for it
  bool compressed = false;  // read from an object stream: its strings were never encrypted on their own
  std::string text;         // "N G obj ... endobj"; empty when not in the file
};

// Values of a standard security handler's encryption dictionary.
struct EncryptionValues {
  bool found = false;  // the dictionary was read
  std::string filter;  // "Standard"
  int64_t v = 0;
  int64_t r = 0;
  int64_t length = 40;  // key length in bits
  int32_t p = 0;
  std::string o;
  std::string u;
};

struct PdfDocument {
  double version = 0;
  std::vector<PdfObject> objects;  // index = object number
  int64_t root = -1;
  int root_generation = 0;
  int64_t info = -1;
  int info_generation = 0;
  bool encrypted = false;       // the trailer's /Encrypt is not null
  int64_t encrypt_number = -1;  // -1 for a direct dictionary
  std::string file_id;          // first element of /ID, raw bytes; may be empty
  EncryptionValues encryption;
  pdfread::XrefTable xref;  // the cross-reference chain as read
  bool expanded = false;    // the objects of object streams are in `objects`
};

// Reads a whole PDF held in memory into `doc`. The objects of object
// streams are read too unless the file is encrypted: its object streams can
// only be read once the key is known (pdf_objects_expand).
Status pdf_parse(std::string_view data, PdfDocument* doc);

// Reads the objects of object streams into the object list, decrypting the
// streams first with `decrypt` when given, and drops the object streams and
// cross-reference streams from the list. `data` is the input `doc` was
// parsed from. Does nothing for a file without them.
Status pdf_objects_expand(std::string_view data, PdfDocument* doc, const pdfread::StreamDecrypt& decrypt);

// Reads the file at `path` into `data` (regular files only).
Status pdf_load_file(const char* path, std::string* data);

}  // namespace cryvelt

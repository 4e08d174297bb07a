// Fuzz target: the append reader over arbitrary bytes, and for every input it
// accepts, one appended page with a bookmark and a new title. The update
// must read back: the old bytes plus the update open again in append mode
// with exactly one more page.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdfwriter/core/append.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PdfDoc* doc = doc_create();
  if (!doc) return 0;
  int mode = static_cast<int>(size & 1);
  if (append_open_bytes(doc, data, size, mode) == 1) {
    long old_pages = doc->append->old_page_count;
    // A title and a bookmark take the information, outline and metadata
    // updates along.
    info_set(doc, "Title", "New & <title>");
    page_begin(doc, 200, 100);
    bookmark_add(doc, "new page", 0, 0);
    page_end(doc);
    doc_close(doc);
    std::string updated(reinterpret_cast<const char*>(data), size);
    updated.append(reinterpret_cast<const char*>(doc->stream.start),
                   static_cast<size_t>(doc->stream.pos - doc->stream.start));
    doc->stream.pos = doc->stream.start;

    PdfDoc* again = doc_create();
    if (!again) std::abort();
    const auto* bytes = reinterpret_cast<const unsigned char*>(updated.data());
    if (append_open_bytes(again, bytes, updated.size(), 1) != 1) std::abort();
    if (again->append->old_page_count != old_pages + 1) std::abort();
    doc_delete(again);
  }
  doc_delete(doc);
  return 0;
}

// Appending pages to an existing PDF by an incremental update. Not available
// yet: opening for append fails, so the caller falls back to its error path.
#include "pdfwriter/core/pdf_internal.h"

int doc_open_append(PdfDoc* doc, const char* path, int position) {
  (void)doc;
  (void)path;
  (void)position;
  return -1;
}

void append_close_write(PdfDoc* doc) { (void)doc; }

void append_release(PdfDoc* doc) { doc->append_old_root = 0; }

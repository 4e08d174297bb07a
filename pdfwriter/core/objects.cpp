// The object table: object numbers and the file offset where each object
// starts, for the cross-reference table written at close.
#include "pdfwriter/core/pdf_internal.h"

// Discards any old table. last_object restarts at 0, so the first obj_alloc returns 1. If
// allocation fails, the capacity stays 0 and later offsets go unrecorded.
bool objects_create(PdfDoc* doc) {
  if (doc->offsets) doc_free(doc, doc->offsets);
  doc->offsets_capacity = 0;
  doc->last_object = 0;
  doc->offsets = static_cast<long*>(doc_alloc(doc, PDF_OBJECTS_INITIAL * sizeof(long)));
  if (!doc->offsets) return false;
  doc->offsets_capacity = PDF_OBJECTS_INITIAL;
  // Slot 0 is object number 0, which is never handed out.
  doc->offsets[0] = 0;
  return true;
}

void objects_release(PdfDoc* doc) {
  if (doc->offsets) doc_free(doc, doc->offsets);
  doc->offsets = nullptr;
  doc->offsets_capacity = 0;
}

long obj_alloc(PdfDoc* doc) {
  // The number always advances, even when growth fails; the offset of such a number is simply not
  // recorded.
  long number = ++doc->last_object;
  if (number >= doc->offsets_capacity && doc->offsets) {
    // Doubles from the new number: number 2048 at capacity 2048 grows the table to 4096 slots.
    long capacity = number * 2;
    auto* grown = static_cast<long*>(doc_realloc(doc, doc->offsets, static_cast<size_t>(capacity) * sizeof(long)));
    if (grown) {
      doc->offsets = grown;
      doc->offsets_capacity = capacity;
    }
  }
  // -1 marks a number as allocated but not yet written.
  if (doc->offsets && number < doc->offsets_capacity) doc->offsets[number] = -1;
  return number;
}

long obj_begin(PdfDoc* doc, long number) {
  // Number 0 asks for a fresh number. The offset is taken before "N 0 obj" is written, so it
  // points at the object header.
  if (number == 0) number = obj_alloc(doc);
  if (doc->offsets && number > 0 && number < doc->offsets_capacity) doc->offsets[number] = out_tell(doc);
  out_printf(doc, "%ld 0 obj\n", number);
  return number;
}

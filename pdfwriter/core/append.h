// Appending pages to an existing PDF: what the reader learns about the
// existing file, and the entry points of the reader and of the opening in
// append mode. The incremental update itself is written by
// append_close_write (pdf_internal.h) at doc_close.
#pragma once

#include <cstddef>

#include "pdfwriter/core/pdf_internal.h"

// The existing file, as far as the incremental update needs it. Owned by the
// document (doc->append) from the opening to doc_teardown.
struct PdfAppend {
  int mode;            // 0 = new pages in front of the old ones, else behind
  int lock_fd;         // the existing file, locked (flock) until the update ends; -1 = none
  long file_length;    // bytes of the existing file; an unfinished update is cut back to it
  long highest_old;    // highest object number in use in the existing file
  long old_startxref;  // becomes "/Prev" of the new trailer
  long catalog_number;
  long catalog_generation;
  long info_number;     // 0 = the file has no information dictionary
  long root_number;     // old page-tree root (generation 0)
  long old_page_count;  // pages found by walking the old tree
  char* root_text;      // the root's object text, "N 0 obj" ... "endobj"
  size_t root_length;
  size_t count_start;  // the value of the root's "/Count" in root_text
  size_t count_end;
  size_t kids_start;  // the value of the root's "/Kids" in root_text
  size_t kids_end;
  char* kids_body;  // the bytes inside the kids array (owned; may hold NULs)
  size_t kids_body_length;
  int old_version;     // version the file declares (header or catalog "/Version"), 13 = 1.3; 0 unknown
  char* catalog_text;  // the catalog's object text, "N G obj" ... "endobj" (owned)
  size_t catalog_length;
  size_t version_start;  // where the catalog's "/Version" value goes in catalog_text:
  size_t version_end;    // that range is replaced (empty: "/Version" is inserted there)
};

// Reads the existing file bytes[0, size): cross-reference chain, trailer,
// information values (into the document's information slots), catalog,
// page-tree root and the walk of the old tree (resource-name offsets into the
// document). Fills app; false when the file cannot be appended to safely.
bool append_scan(PdfDoc* doc, const unsigned char* bytes, size_t size, PdfAppend* app);

// Opens the document in append mode over the existing file bytes[0, size)
// without attaching an output file (the update stays in the output buffer).
// doc_open_append reads the file, calls this, then attaches the file.
// Returns 1, or -1 with the document back in scope "object".
int append_open_bytes(PdfDoc* doc, const unsigned char* bytes, size_t size, int mode);

// Appending pages to an existing PDF: what the reader learns about the
// existing file, and the entry points of the reader and of the opening in
// append mode. The incremental update itself is written by
// append_close_write (pdf_internal.h) at doc_close.
#pragma once

#include <cstddef>
#include <string>

#include "pdfwriter/core/pdf_internal.h"

// An old object of which the update may write a new version: its number,
// generation and the text of its dictionary ("<<" ... ">>", owned).
struct PdfOldDict {
  long number;  // 0 = none
  long generation;
  char* text;
  size_t length;
};

// What the file has of an optional part (outline, XMP metadata).
enum PdfOldPart {
  PDF_OLD_NONE = 0,  // the file has none
  PDF_OLD_USABLE,    // read; the update continues it
  PDF_OLD_UNUSABLE,  // there, but it cannot be continued safely
};

// The most old objects one update writes again: page-tree root, catalog,
// information, outline root and one outline item, metadata.
constexpr int PDF_APPEND_REWRITES = 8;

// The existing file, as far as the incremental update needs it. Owned by the
// document (doc->append) from the opening to doc_teardown.
struct PdfAppend {
  int mode;            // 0 = new pages in front of the old ones, else behind
  int lock_fd;         // the existing file, locked (flock) until the update ends; -1 = none
  long file_length;    // bytes of the existing file; an unfinished update is cut back to it
  long highest_old;    // highest object number in use in the existing file
  long old_startxref;  // becomes "/Prev" of the new trailer
  bool encrypted;      // the trailer names an encryption dictionary (the file is refused)
  bool xref_stream;    // the newest section is a cross-reference stream: so is the update's
  long root_number;     // old page-tree root (generation 0)
  long old_page_count;  // pages found by walking the old tree
  PdfOldDict catalog;
  PdfOldDict pages;  // the page-tree root
  char* kids_body;   // the bytes inside the root's kids array (owned; may hold NULs)
  size_t kids_body_length;
  int old_version;  // version the file declares (header or catalog "/Version"), 13 = 1.3; 0 unknown
  long info_number;  // number the new information dictionary takes over; 0 = a fresh one
  PdfOldDict info;   // the old information dictionary whose entries are carried (text null: none)
  int outline_state;  // PdfOldPart of the catalog's "/Outlines"
  PdfOldDict outline_root;
  PdfOldDict outline_end;  // old top-level item the new ones join: the last (behind) or first (front)
  int metadata_state;      // PdfOldPart of the catalog's "/Metadata"
  long metadata_number;
  long metadata_generation;
  char* metadata;  // the XMP packet, decoded (owned)
  size_t metadata_length;
  char* id_first;  // first part of the old "/ID" as hexadecimal digits (owned); null: none

  // Old objects written again by the update, for its cross-reference
  // section (filled at close).
  struct Rewrite {
    long number;
    long generation;
    long offset;
  } rewrites[PDF_APPEND_REWRITES];
  int rewrite_count;
};

// Reads the existing file bytes[0, size): cross-reference chain, trailer,
// information values (into the document's information slots), catalog,
// page-tree root and the walk of the old tree (resource-name offsets into the
// document), outline and metadata. Fills app; false when the file cannot be
// appended to safely (app->encrypted tells an encrypted file).
bool append_scan(PdfDoc* doc, const unsigned char* bytes, size_t size, PdfAppend* app);

// Opens the document in append mode over the existing file bytes[0, size)
// without attaching an output file (the update stays in the output buffer).
// doc_open_append reads the file, calls this, then attaches the file.
// Returns 1, or -1 with the document back in scope "object" and
// doc->append_refusal telling why.
int append_open_bytes(PdfDoc* doc, const unsigned char* bytes, size_t size, int mode);

// The XMP packet xml with the fields given updated (null: left as it is):
// dc:title, dc:creator, dc:description, pdf:Keywords, pdf:Producer,
// xmp:CreatorTool; xmp:ModifyDate and xmp:MetadataDate become date (an ISO
// 8601 date and time). Values are UTF-8. False, with out unchanged, when the
// packet is not XML this editor can change safely.
struct XmpFields {
  const char* title;
  const char* author;
  const char* subject;
  const char* keywords;
  const char* producer;
  const char* creator_tool;
  const char* date;
};
bool xmp_update(const char* xml, size_t length, const XmpFields& fields, std::string* out);

// Internal interface of the PDF writer: the full document record and the
// object writer shared by pages, outlines, fonts, images and append mode.
// Not for users of the library; they include pdfwriter/pdfwriter.h only.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <nettle/md5.h>
#include "pdfwriter/pdfwriter.h"
#include "pdfwriter/text/font.h"

constexpr uint32_t PDF_MAGIC = 0x126960A1;

constexpr int PDF_SCOPE_DEPTH = 4;     // entries of the scope stack
constexpr int PDF_GSTATE_LEVELS = 10;  // graphics-state levels 0 ... 9
constexpr long PDF_OBJECTS_INITIAL = 2048;
constexpr size_t PDF_BUFFER_INITIAL = 65536;
constexpr long PDF_PAGES_INITIAL = 512;
constexpr long PDF_LEAVES_INITIAL = 64;
constexpr int PDF_CONTENTS_INITIAL = 64;
constexpr int PDF_OUTLINE_INITIAL = 256;
constexpr int PDF_PAGES_PER_LEAF = 10;

// Content state of the current page.
enum {
  PDF_CONTENT_NONE = 0,  // no content-stream part open
  PDF_CONTENT_OPEN = 1,  // a part is open
  PDF_CONTENT_TEXT = 3,  // a part is open and inside a text object (BT ... ET)
};

// ProcSet flags of the current page.
enum {
  PDF_PROCSET_IMAGEB = 1,
  PDF_PROCSET_IMAGEC = 2,
  PDF_PROCSET_IMAGEI = 4,
  PDF_PROCSET_TEXT = 8,
};

// Information slots, in the order they are written.
enum {
  PDF_INFO_KEYWORDS = 0,
  PDF_INFO_SUBJECT,
  PDF_INFO_TITLE,
  PDF_INFO_CREATOR,
  PDF_INFO_AUTHOR,
  PDF_INFO_PRODUCER,
  PDF_INFO_SLOTS
};

// Writer: hands bytes to the output file, returns the count written.
typedef size_t (*PdfWriterProc)(PdfDoc* doc, const void* bytes, size_t length);

// Output stream: one growing buffer, optionally fed through deflate.
struct PdfStream {
  unsigned char* start;  // buffer start
  unsigned char* pos;    // next free byte
  unsigned char* end;    // one past the last byte
  long flushed;          // bytes already handed to the writer (append: file length)
  int compressing;       // 1 while a Flate stream is open
  int z_level;           // level the kept deflate state was made with; 0 = none kept
  z_stream z;            // deflate state, kept from stream to stream; allocates through the document
};

// Text state of one graphics-state level.
struct PdfTextState {
  float char_spacing;
  float word_spacing;
  float horiz_scaling;  // fraction, 1 = 100 %
  float leading;
  int font;  // font number, -1 = none
  float font_size;
  float text_matrix[6];  // e and f are the current text position
  int rendering;
  float rise;
  float line_matrix[6];
};

// One graphics-state level.
struct PdfGState {
  float ctm[6];  // current transformation matrix a b c d e f
  PdfTextState text;
  float current_x;  // current point
  float current_y;
};

// Further document information entry (custom keys, "Trapped"), newest first.
struct PdfInfoEntry {
  char* key;
  char* value;
  PdfInfoEntry* next;
};

// Outline entry; index 0 is the root. Kept small: one per bookmark.
struct PdfOutlineItem {
  int32_t object;       // object number
  int32_t prev;         // object number of the previous sibling, 0 if none
  int32_t next;         // object number of the next sibling, 0 if none
  int32_t parent;       // index of the parent entry
  int32_t first_child;  // index, 0 if none
  int32_t last_child;   // index, 0 if none
  int32_t count;        // visible descendants
  int32_t open;         // 1 = children shown
  int32_t dest_kind;    // 0 = XYZ null null 0
  int32_t page;         // page number current when the item was added
  char* title;          // owned
};

struct PdfDoc {
  // Identity and scope.
  uint32_t magic;
  uint32_t scope[PDF_SCOPE_DEPTH];
  int scope_top;

  // Memory and error routines.
  PdfErrorHandler error_handler;
  PdfAllocProc alloc_proc;
  PdfReallocProc realloc_proc;
  PdfFreeProc free_proc;
  void* opaque;

  // Settings fixed at creation.
  int compatibility;     // 13 = PDF 1.3
  int compress_level;    // zlib level; 0 = streams uncompressed
  int flush_after_page;  // 1: flush the buffer at every page end
  int float_digits;      // decimal precision of reals (0 ... 6)
  int font_warnings;
  int image_inherit_gstate;
  int page_mode_outlines;  // 1 once the first bookmark was added

  // Failure: an allocation or a write failed since the last open.
  int failed;

  // Lowest PDF version (13 = 1.3) that holds every feature written since the
  // open (soft masks, JBIG2 images); raised by doc_version_need.
  int version_needed;
  // Version the catalog declares in "/Version" (0 = none): set at close when
  // the header can no longer be rewritten.
  int catalog_version;

  // Output.
  FILE* file;
  char* file_name;
  PdfWriterProc writer;
  PdfStream stream;

  // Object table.
  long* offsets;  // per object number; -1 = allocated, not yet written
  long offsets_capacity;
  long last_object;
  long catalog_number;
  long info_number;

  // Page bookkeeping.
  long page_count;
  long* page_numbers;  // object numbers of the pages, index 1 ... page_count
  long page_capacity;
  long* leaves;  // object numbers of the page-tree leaves
  long leaf_capacity;
  long leaf_index;
  int leaf_pages;  // pages already given to the current leaf

  // Current page.
  float page_width;
  float page_height;
  long* contents;  // object numbers of the page's content-stream parts
  int contents_count;
  int contents_capacity;
  int content_state;
  long content_length_number;
  long content_data_start;
  int procset;

  // Graphics-state stack.
  int gstate_level;
  PdfGState gstate[PDF_GSTATE_LEVELS];

  // Text output.
  int text_params_written;
  PdfFontTable fonts;  // font and encoding tables (pdfwriter/text/font.h)

  // Image and XObject tables (pdfwriter/image/image_internal.h).
  struct PdfImage* images;
  int image_capacity;
  struct XObjectEntry* xobjects;
  int xobject_capacity;
  int xobject_count;

  // Resource-name offsets (raised by append mode past the existing names).
  int font_name_offset;
  int colorspace_name_offset;
  int pattern_name_offset;
  int xobject_name_offset;

  // Document information.
  char* info[PDF_INFO_SLOTS];
  unsigned info_slots_set;  // bit per slot: set by info_set since the open
  PdfInfoEntry* info_extra;

  // Outline.
  PdfOutlineItem* outline;
  int outline_count;
  int outline_capacity;

  // Document ID digest.
  md5_ctx id_digest;

  // Append mode: nonzero old page-tree root switches doc_close to the
  // incremental update.
  long append_old_root;
  struct PdfAppend* append;  // the existing file (pdfwriter/core/append.h)
  int append_refusal;        // PdfAppendRefusal of the last doc_open_append
};

// Memory, through the handle's routines (caller text " ").
void* doc_alloc(PdfDoc* doc, size_t size);
void* doc_zalloc(PdfDoc* doc, size_t size);
void* doc_realloc(PdfDoc* doc, void* block, size_t size);
void doc_free(PdfDoc* doc, void* block);
char* doc_strdup(PdfDoc* doc, const char* text);

// Errors and scopes.
void error_report(PdfDoc* doc, int error_class, const char* format, ...) __attribute__((format(printf, 3, 4)));
const char* scope_name(PdfDoc* doc);
// Preamble of public operations: false for an invalid handle (the caller
// returns at once); otherwise reports a scope error when the top scope is not
// in mask and returns true.
bool doc_check(PdfDoc* doc, uint32_t mask, const char* operation);
bool doc_valid(const PdfDoc* doc);
void doc_fail(PdfDoc* doc);  // marks the document failed
// Notes that the output uses a feature of PDF `version` (14 = 1.4); the file
// then declares at least that version (doc_close).
void doc_version_need(PdfDoc* doc, int version);
// At close, before the catalog: decides whether the header is rewritten
// (doc_version_settle after the last flush) or the catalog names the
// version.
void doc_version_plan(PdfDoc* doc);
void doc_version_settle(PdfDoc* doc);

// Open and close helpers, shared with append mode.
void doc_setup(PdfDoc* doc);     // tables, buffer and object numbers 1 to 3
void doc_teardown(PdfDoc* doc);  // closes the file, releases the tables
size_t file_writer(PdfDoc* doc, const void* bytes, size_t length);
void doc_id_write(PdfDoc* doc, long xref_offset);  // "/ID[<...><...>]" line
// The digest of the document ID as 32 hexadecimal digits and a NUL.
void doc_id_digest(PdfDoc* doc, long xref_offset, char hex[33]);
void objects_fill_unwritten(PdfDoc* doc);          // null objects for unwritten numbers

// Parts of setup and teardown.
bool stream_buffer_create(PdfDoc* doc);  // fresh 65536-byte output buffer
void stream_release(PdfDoc* doc);        // frees the deflate state, ending an unfinished stream
bool objects_create(PdfDoc* doc);
void objects_release(PdfDoc* doc);
bool pages_create(PdfDoc* doc);  // allocates leaf 1 and the catalog number
void pages_release(PdfDoc* doc);
void info_clear(PdfDoc* doc);

// Object writer.
long obj_alloc(PdfDoc* doc);
long obj_begin(PdfDoc* doc, long number);
void out_write(PdfDoc* doc, const void* bytes, size_t length);
void out_puts(PdfDoc* doc, const char* text);
void out_putc(PdfDoc* doc, int byte);
// The library's own formatter: %d %ld %X %lX %c %s %f %%, 0 flag, width.
void out_printf(PdfDoc* doc, const char* format, ...) __attribute__((format(printf, 2, 3)));
long out_tell(PdfDoc* doc);
void out_flush(PdfDoc* doc);
// Ranges of a file appended to the output file inside the kernel, without
// passing through the buffer. out_copy_begin flushes the buffer and returns
// false where the output cannot take such copies (kept in memory, a pipe,
// inside a Flate stream). Each out_copy_range appends up to `length` bytes
// from `offset` of the file open on `fd` and returns the bytes appended:
// fewer (0 included) when the input ends or the kernel refuses (an appending
// file, no support), and the caller then writes the rest the usual way,
// after out_copy_end. Nothing else is written between begin and end.
struct OutCopy {
  long to;      // output file offset of the next copied byte
  long done;    // bytes copied so far
  int refused;  // the kernel refused a copy: no further attempts
};
bool out_copy_begin(PdfDoc* doc, OutCopy* copy);
long out_copy_range(PdfDoc* doc, OutCopy* copy, int fd, long offset, long length);
// Appends the count pieces of memory in pieces, in order, with as few
// writes as it can, between out_copy_begin and out_copy_end like
// out_copy_range. Returns the bytes appended: fewer when the output refuses
// (an appending file) or a write fails, and the caller then writes the rest
// the usual way, which also reports a real error.
long out_copy_pieces(PdfDoc* doc, OutCopy* copy, const struct iovec* pieces, int count);
void out_copy_end(PdfDoc* doc, OutCopy* copy);
void stream_compress_begin(PdfDoc* doc);
void stream_compress_end(PdfDoc* doc);
void text_string_write(PdfDoc* doc, const char* text);
void literal_write(PdfDoc* doc, const void* bytes, size_t length);
void name_write(PdfDoc* doc, const void* bytes, size_t length);
// A text as text_string_write reads it (UTF-8 when valid, else
// Windows-1252), in UTF-8.
std::string text_utf8(const char* text);

// Formats a real with the given number of decimals (0 ... 6) into out, which
// must hold at least 24 bytes; returns the length. No allocation, no locale.
size_t real_format(double value, int digits, char* out);

// Pages and content streams.
void content_begin(PdfDoc* doc);
void content_end(PdfDoc* doc);
void content_text_end(PdfDoc* doc);  // writes "ET" when a text object is open
long page_parent(PdfDoc* doc);
long page_tree_write(PdfDoc* doc, long parent, long first_leaf_slot, long first_page, long count);
void catalog_write(PdfDoc* doc, long root);

// Graphics state.
void coords_concat(PdfDoc* doc, const float matrix[6]);
void gstate_reset(PdfDoc* doc);  // level 0, identity matrix, text state reset
void text_state_clear(PdfTextState* text);

// Outlines and information (written at close).
void info_write(PdfDoc* doc);
// The information dictionary of an update: as info_write, and the entries of
// the old dictionary old_dict ("<<" ... ">>", may be null) that the run does
// not set are carried (the old /CreationDate among them). now is the time of
// /ModDate.
void info_write_carrying(PdfDoc* doc, const char* old_dict, size_t length, long now);
void info_release(PdfDoc* doc);
void outline_write(PdfDoc* doc);
// The items of the outline without its root (append mode continues an old
// outline, whose root is written by the update).
void outline_items_write(PdfDoc* doc);
void outline_release(PdfDoc* doc);

// Append mode: the incremental update written at close and its teardown.
void append_close_write(PdfDoc* doc);
void append_release(PdfDoc* doc);
// Ends the output of an append. With keep, the update is complete and stays
// once it is on disk; without keep, or when it cannot be put on disk (the
// document is then failed), the file is cut back to its old length, byte for
// byte the old file. The lock on the file is released last. Does nothing
// when no appended file is open.
void append_file_end(PdfDoc* doc, bool keep);

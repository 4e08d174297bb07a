// The PDF writer: a procedural library that writes one PDF file per open
// document handle. Every operation takes the handle first; an invalid handle
// is ignored (operations with a result return their failure value).
//
// Ownership: the handle owns everything it allocates (through its alloc,
// realloc and free routines) until doc_delete. Strings passed in stay the
// caller's and are copied when they are kept; file descriptors passed to
// doc_open_fd become the handle's. Nothing returned needs freeing.
//
// Threads: there is no global state; each handle belongs to one thread at a
// time, and different handles may be used from different threads at once.
//
// Failures: nothing is thrown and nothing is printed. Operations that open
// return 1 or -1; operations with a result return their failure value (-1 for
// font_find and image_open_file, 0 for bookmark_add). Faults are reported to
// the handle's error handler with an error class below and a short text
// naming them ("font_find: no font name", "writing the output failed", ...);
// after a warning or a bad argument the operation may go on with a default.
// A failed allocation or write also makes doc_failed nonzero until the next
// open: the document then writes nothing more.
#pragma once

#include <cstddef>

struct PdfDoc;

// Error classes passed to error reports.
enum {
  PDF_ERR_MEMORY = 1,    // an allocation or reallocation failed
  PDF_ERR_IO = 2,        // a read or write failed
  PDF_ERR_SCOPE = 3,     // operation not allowed now
  PDF_ERR_ARGUMENT = 9,  // bad argument value
  PDF_ERR_SYSTEM = 10,   // internal or system failure
  PDF_ERR_WARNING = 11,  // warning; the operation goes on
};

// Scopes: which operations are allowed when. Single bits; masks combine them.
enum {
  PDF_SCOPE_OBJECT = 1,
  PDF_SCOPE_DOCUMENT = 2,
  PDF_SCOPE_PAGE = 4,
  PDF_SCOPE_PATTERN = 8,
  PDF_SCOPE_TEMPLATE = 16,
  PDF_SCOPE_PATH = 32,
  PDF_SCOPE_ERROR = 64,  // never entered; scope errors are not reported in it
};

typedef void (*PdfErrorHandler)(PdfDoc* doc, int error_class, const char* message);
typedef void* (*PdfAllocProc)(PdfDoc* doc, size_t size, const char* caller);
typedef void* (*PdfReallocProc)(PdfDoc* doc, void* block, size_t size, const char* caller);
typedef void (*PdfFreeProc)(PdfDoc* doc, void* block);

// Document handle. With a null alloc_proc the built-in heap routines are used
// for allocate, reallocate and free (realloc_proc and free_proc are ignored);
// a null error_handler selects the built-in one, which does nothing.
PdfDoc* doc_create(void);
PdfDoc* doc_create_with_handlers(PdfErrorHandler error_handler, PdfAllocProc alloc_proc, PdfReallocProc realloc_proc,
                                 PdfFreeProc free_proc, void* opaque);
void doc_delete(PdfDoc* doc);

// Output. path "-" is standard output; a null or empty path keeps the whole
// output in memory. Both open operations return 1 on success, -1 on failure.
int doc_open_file(PdfDoc* doc, const char* path);
// Appends to an existing PDF. The file stays locked until the document ends;
// another append to the same file (from any process, this one included)
// waits for that. Unless doc_close completes the update with at least one
// page, the file is left byte for byte as it was.
int doc_open_append(PdfDoc* doc, const char* path, int position);
// Why the last doc_open_append of doc failed (PDF_APPEND_OPENED after one
// that succeeded).
enum PdfAppendRefusal {
  PDF_APPEND_OPENED = 0,
  PDF_APPEND_UNREADABLE = 1,  // the file could not be opened, locked or read (or memory ran out)
  PDF_APPEND_NOT_PDF = 2,     // it does not begin like a PDF
  PDF_APPEND_ENCRYPTED = 3,   // its trailer names an encryption dictionary
  PDF_APPEND_DAMAGED = 4,     // its structure cannot be read safely
};
int doc_append_refusal(const PdfDoc* doc);
// Output to a descriptor the caller opened for writing, at its start; name
// stands for the file in the document ID. The descriptor is the document's
// in every case (closed by doc_close, doc_abandon, doc_delete or a failed
// open). Returns 1 on success, -1 on failure.
int doc_open_fd(PdfDoc* doc, int fd, const char* name);
void doc_close(PdfDoc* doc);
// Ends the document without finishing the file: nothing more is written and
// the file is closed. An append leaves the existing file as it was.
void doc_abandon(PdfDoc* doc);

// Nonzero when an allocation or a write failed since the last open. A failed
// document writes nothing more; the state stays readable after doc_close and
// is cleared by the next open.
int doc_failed(const PdfDoc* doc);

// Document information entry (standard keys or a custom key).
void info_set(PdfDoc* doc, const char* key, const char* value);

// Pages: sizes in points.
void page_begin(PdfDoc* doc, float width, float height);
void page_end(PdfDoc* doc);

// Bookmark on the current page; parent 0 = top level. Returns the new item's
// index (1, 2, ...) or 0 when nothing was added.
int bookmark_add(PdfDoc* doc, const char* title, int parent, int open);

// Graphics state of the current page.
void gstate_save(PdfDoc* doc);
void gstate_restore(PdfDoc* doc);
void coords_scale(PdfDoc* doc, float sx, float sy);

// Reads a named numeric property (image size and resolution, text state, ...).
float value_get(PdfDoc* doc, const char* name, float modifier);

// Text. font_find returns a font number for a standard font ("Courier",
// "Helvetica", ... with the encodings "winansi", "macroman", "ebcdic", "host"
// or "builtin") or a CID font under one of the predefined CMaps, -1 when
// there is none. Fonts are selected with font_set and strings written with
// text_show_at at a position in user space.
int font_find(PdfDoc* doc, const char* fontname, const char* encoding, int embed);
void font_set(PdfDoc* doc, int font, float size);
void text_set_rendering(PdfDoc* doc, int mode);  // 0 ... 7; 3 = invisible
void text_show_at(PdfDoc* doc, const char* text, float x, float y);
// Sets the horizontal scaling so that text, shown in the current font and
// size, is width units wide (for CID fonts every character counts one em).
void text_fit_width(PdfDoc* doc, const char* text, float width);

// One word of a text line: its bytes in the font's encoding (up to a zero
// byte) and its box along the baseline, left edge and width in user space
// (a width of 0 or less: the word keeps the scaling in effect).
struct PdfTextWord {
  const char* text;
  float x;
  float width;
};
// Writes the words of one line, in reading order, at baseline y in the
// current font and size, over their boxes, so that readers extract the line
// as it reads. In a standard font each word but the last is followed by a
// space and stretched with it up to the next word; in a CID font the words
// become one string stretched over the line (two Latin words apart by half
// an em), broken only where the line has a gap of more than two ems.
void text_line_show(PdfDoc* doc, const PdfTextWord* words, size_t count, float y);

// Images: image_open_file, image_place, image_close.
#include "pdfwriter/image/image.h"

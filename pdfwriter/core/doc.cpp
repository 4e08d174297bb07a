// The document handle: creation and deletion, memory routines, the validity
// and scope preamble of every operation, and error reports.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "pdfwriter/core/format.h"
#include "pdfwriter/core/pdf_internal.h"

namespace {

// Built-in error handler: reports are discarded.
void error_handler_builtin(PdfDoc*, int, const char*) {}

void* alloc_builtin(PdfDoc* doc, size_t size, const char*) {
  if (size == 0) {
    if (doc) error_report(doc, PDF_ERR_WARNING, "allocation of 0 bytes");
    size = 1;
  }
  void* block = std::malloc(size);
  if (!block && doc) error_report(doc, PDF_ERR_MEMORY, "out of memory");
  return block;
}

void* realloc_builtin(PdfDoc* doc, void* block, size_t size, const char*) {
  void* grown = std::realloc(block, size ? size : 1);
  if (!grown && doc) error_report(doc, PDF_ERR_MEMORY, "out of memory");
  return grown;
}

void free_builtin(PdfDoc* doc, void* block) {
  if (!block) {
    if (doc) error_report(doc, PDF_ERR_WARNING, "freeing a null block");
    return;
  }
  std::free(block);
}

const char* const scope_names[] = {"object", "document", "page", "pattern", "template", "path"};

}  // namespace

PdfDoc* doc_create(void) { return doc_create_with_handlers(nullptr, nullptr, nullptr, nullptr, nullptr); }

PdfDoc* doc_create_with_handlers(PdfErrorHandler error_handler, PdfAllocProc alloc_proc, PdfReallocProc realloc_proc,
                                 PdfFreeProc free_proc, void* opaque) {
  if (!error_handler) error_handler = error_handler_builtin;
  if (!alloc_proc) {
    alloc_proc = alloc_builtin;
    realloc_proc = realloc_builtin;
    free_proc = free_builtin;
  } else if (!realloc_proc || !free_proc) {
    // A caller's allocator without its partners could not release anything.
    return nullptr;
  }

  auto* doc = static_cast<PdfDoc*>(alloc_proc(nullptr, sizeof(PdfDoc), " "));
  if (!doc) {
    PdfDoc temporary;
    std::memset(&temporary, 0, sizeof temporary);
    temporary.magic = PDF_MAGIC;
    temporary.opaque = opaque;
    error_handler(&temporary, PDF_ERR_MEMORY, "out of memory for the document handle");
    return nullptr;
  }
  std::memset(doc, 0, sizeof *doc);
  doc->error_handler = error_handler;
  doc->alloc_proc = alloc_proc;
  doc->realloc_proc = realloc_proc;
  doc->free_proc = free_proc;
  doc->opaque = opaque;
  doc->magic = PDF_MAGIC;
  doc->compatibility = 13;
  doc->flush_after_page = 1;
  doc->float_digits = 4;
  doc->compress_level = 6;
  doc->font_warnings = 1;
  doc->image_inherit_gstate = 1;
  doc->scope[0] = PDF_SCOPE_OBJECT;
  doc->scope_top = 0;
  return doc;
}

void doc_delete(PdfDoc* doc) {
  if (!doc_valid(doc) || !doc->error_handler) return;
  uint32_t scope = doc->scope[doc->scope_top];
  if (!(scope & PDF_SCOPE_OBJECT) && scope != PDF_SCOPE_ERROR)
    error_report(doc, PDF_ERR_SCOPE, "%s %s", "doc_delete", scope_name(doc));

  // Output kept in memory that nobody took.
  if (!doc->writer && doc->stream.start && doc->stream.pos != doc->stream.start)
    error_report(doc, PDF_ERR_SCOPE, "doc_delete: output kept in memory was never taken");

  // An open document is released without writing anything further.
  if (scope != PDF_SCOPE_OBJECT) doc_teardown(doc);

  stream_release(doc);
  if (doc->stream.start) doc_free(doc, doc->stream.start);
  doc->stream.start = doc->stream.pos = doc->stream.end = nullptr;
  doc->magic = 0;
  doc->free_proc(doc, doc);
}

int doc_failed(const PdfDoc* doc) {
  if (!doc_valid(doc)) return 0;
  return doc->failed;
}

void doc_fail(PdfDoc* doc) { doc->failed = 1; }

bool doc_valid(const PdfDoc* doc) { return doc && doc->magic == PDF_MAGIC; }

bool doc_check(PdfDoc* doc, uint32_t mask, const char* operation) {
  if (!doc_valid(doc) || doc->failed) return false;
  uint32_t scope = doc->scope[doc->scope_top];
  if (scope & mask) return true;
  // An operation in the wrong scope is reported and skipped: going on would
  // write operators outside any stream or objects nobody refers to.
  if (scope != PDF_SCOPE_ERROR) error_report(doc, PDF_ERR_SCOPE, "%s %s", operation, scope_name(doc));
  return false;
}

const char* scope_name(PdfDoc* doc) {
  uint32_t scope = doc->scope[doc->scope_top];
  for (int bit = 0; bit < 6; ++bit)
    if (scope == (1u << bit)) return scope_names[bit];
  error_report(doc, PDF_ERR_SYSTEM, "0x%08X", scope);
  return nullptr;
}

void* doc_alloc(PdfDoc* doc, size_t size) {
  void* block = doc->alloc_proc(doc, size, " ");
  if (!block) doc_fail(doc);
  return block;
}

void* doc_zalloc(PdfDoc* doc, size_t size) {
  void* block = doc_alloc(doc, size);
  if (block) std::memset(block, 0, size ? size : 1);
  return block;
}

void* doc_realloc(PdfDoc* doc, void* block, size_t size) {
  void* grown = doc->realloc_proc(doc, block, size, " ");
  if (!grown) doc_fail(doc);
  return grown;
}

void doc_free(PdfDoc* doc, void* block) { doc->free_proc(doc, block); }

char* doc_strdup(PdfDoc* doc, const char* text) {
  if (!text) {
    error_report(doc, PDF_ERR_SYSTEM, "doc_strdup: null text");
    return nullptr;
  }
  // Texts are NUL-terminated byte strings; a text that begins with FE FF is
  // not scanned for a two-byte terminator, which could run past the caller's
  // buffer.
  size_t length = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(doc_alloc(doc, length));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

void error_report(PdfDoc* doc, int error_class, const char* format, ...) {
  // Reports are handed to the document's error handler; the built-in one
  // discards them. The message is formatted into a fixed buffer, so a report
  // never allocates.
  if (!doc_valid(doc) || !doc->error_handler) return;
  char message[256];
  va_list args;
  va_start(args, format);
  format_to_buffer(doc->float_digits, message, sizeof message, format, args);
  va_end(args);
  doc->error_handler(doc, error_class, message);
}

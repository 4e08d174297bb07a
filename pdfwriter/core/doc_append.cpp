// Opening an existing PDF for appending pages: the file is read and checked
// completely before it is opened for writing, so a file that cannot be
// continued safely is left exactly as it was. The update is only ever
// appended; the existing bytes are never rewritten.
#include <cstring>

#include "pdfwriter/core/append.h"

namespace {

constexpr long kMaxFileLength = 0x7FFFFFFF;  // offsets are 32-bit

bool header_ok(const unsigned char* bytes, size_t size) {
  static const char header[] = "%pdf-1.";
  if (size < 8) return false;
  for (int i = 0; i < 7; ++i) {
    unsigned char c = bytes[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(header[i])) return false;
  }
  return true;
}

// Reads the whole file into document memory; null on any failure.
unsigned char* file_load(PdfDoc* doc, const char* path, size_t* size) {
  FILE* in = std::fopen(path, "rb");
  if (!in) return nullptr;
  unsigned char* bytes = nullptr;
  long length = -1;
  if (std::fseek(in, 0, SEEK_END) == 0) length = std::ftell(in);
  if (length >= 8 && length <= kMaxFileLength && std::fseek(in, 0, SEEK_SET) == 0) {
    bytes = static_cast<unsigned char*>(doc_alloc(doc, static_cast<size_t>(length)));
    if (bytes && std::fread(bytes, 1, static_cast<size_t>(length), in) != static_cast<size_t>(length)) {
      doc_free(doc, bytes);
      bytes = nullptr;
    }
  }
  std::fclose(in);
  *size = static_cast<size_t>(length);
  return bytes;
}

void open_abandon(PdfDoc* doc) {
  doc_teardown(doc);
  doc->scope[doc->scope_top] = PDF_SCOPE_OBJECT;
}

}  // namespace

int append_open_bytes(PdfDoc* doc, const unsigned char* bytes, size_t size, int mode) {
  if (!doc_valid(doc) || doc->scope[doc->scope_top] != PDF_SCOPE_OBJECT) return -1;
  if (!bytes || !header_ok(bytes, size)) return -1;
  doc->failed = 0;
  doc_setup(doc);
  auto* app = static_cast<PdfAppend*>(doc_zalloc(doc, sizeof(PdfAppend)));
  doc->append = app;
  if (doc->failed || !app || !append_scan(doc, bytes, size, app)) {
    open_abandon(doc);
    return -1;
  }
  app->mode = mode;

  // New objects are numbered above the old ones and their offsets are file
  // positions: the output continues where the file ends.
  doc->stream.flushed = app->file_length;
  doc->catalog_number = app->catalog_number;
  doc->last_object = app->highest_old;
  doc->info_number = app->info_number ? app->info_number : obj_alloc(doc);
  // Slot 0 cleared: the first new page allocates the first leaf of the new
  // pages (page_parent).
  doc->leaves[0] = 0;
  doc->leaf_index = 0;
  doc->leaf_pages = 0;
  doc->append_old_root = app->root_number;
  if (doc->failed) {
    open_abandon(doc);
    return -1;
  }
  // A file that does not end with a line end would glue its last line (often
  // "%%EOF", a comment) to the first new object.
  unsigned char last = bytes[size - 1];
  if (last != '\n' && last != '\r') out_putc(doc, '\n');
  return 1;
}

int doc_open_append(PdfDoc* doc, const char* path, int position) {
  if (!doc_valid(doc) || !path || !*path) return -1;
  uint32_t scope = doc->scope[doc->scope_top];
  if (scope != PDF_SCOPE_OBJECT) {
    if (scope != PDF_SCOPE_ERROR) error_report(doc, PDF_ERR_SCOPE, "%s %s", "doc_open_append", scope_name(doc));
    return -1;
  }
  size_t size = 0;
  unsigned char* bytes = file_load(doc, path, &size);
  if (!bytes) return -1;
  int opened = append_open_bytes(doc, bytes, size, position);
  doc_free(doc, bytes);
  if (opened != 1) return -1;

  // Opened for appending only after the file was read in full; the length
  // must still be the one that was read.
  FILE* out = std::fopen(path, "ab");
  if (!out || std::fseek(out, 0, SEEK_END) != 0 || std::ftell(out) != static_cast<long>(size)) {
    if (out) std::fclose(out);
    open_abandon(doc);
    return -1;
  }
  doc->file = out;
  doc->writer = file_writer;
  doc->file_name = doc_strdup(doc, path);
  if (!doc->file_name) {
    open_abandon(doc);
    return -1;
  }
  return 1;
}

void append_release(PdfDoc* doc) {
  doc->append_old_root = 0;
  PdfAppend* app = doc->append;
  if (!app) return;
  if (app->root_text) doc_free(doc, app->root_text);
  if (app->kids_body) doc_free(doc, app->kids_body);
  doc_free(doc, app);
  doc->append = nullptr;
}

// Opening and closing the output: the per-document tables, the header, and
// at close the cross-reference table and the trailer with the document ID.
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "common/product.h"
#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/image/image_internal.h"

namespace {

// Bytes that differ from run to run, for the document ID: random bytes and
// the current time.
void run_state_digest(md5_ctx* digest) {
  unsigned char random[16] = {};
  size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof random) {
    if (FILE* device = std::fopen("/dev/urandom", "rb")) {
      got += std::fread(random + got, 1, sizeof random - got, device);
      std::fclose(device);
    }
  }
  md5_update(digest, sizeof random, random);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  md5_update(digest, sizeof now, reinterpret_cast<const uint8_t*>(&now));
}

void xref_write(PdfDoc* doc) {
  out_printf(doc, "xref\n0 %ld\n", doc->last_object + 1);
  out_puts(doc, "0000000000 65535 f \n");
  for (long number = 1; number <= doc->last_object; ++number) {
    long offset = doc->offsets && number < doc->offsets_capacity ? doc->offsets[number] : 0;
    out_printf(doc, "%010ld 00000 n \n", offset);
  }
}

}  // namespace

// Every number handed out must have an entry: unwritten ones are written as
// null objects (an object without a body is not valid syntax).
void objects_fill_unwritten(PdfDoc* doc) {
  for (long number = 1; number <= doc->last_object; ++number) {
    if (!doc->offsets || number >= doc->offsets_capacity || doc->offsets[number] != -1) continue;
    error_report(doc, PDF_ERR_WARNING, "%ld", number);
    obj_begin(doc, number);
    out_puts(doc, "null\nendobj\n");
  }
}

void doc_setup(PdfDoc* doc) {
  objects_create(doc);
  pages_create(doc);
  doc->page_mode_outlines = 0;
  md5_init(&doc->id_digest);
  doc->scope[doc->scope_top] = PDF_SCOPE_DOCUMENT;
  info_clear(doc);
  doc->info_number = obj_alloc(doc);
  // Image, XObject and font tables are created here.
  image_table_init(doc);
  xobject_table_init(doc);
  font_table_init(doc);
  doc->outline = nullptr;
  doc->outline_count = 0;
  doc->outline_capacity = 0;
  doc->font_name_offset = 0;
  doc->colorspace_name_offset = 0;
  doc->pattern_name_offset = 0;
  doc->xobject_name_offset = 0;
  doc->append_old_root = 0;
  doc->version_needed = 0;
  doc->catalog_version = 0;
  stream_buffer_create(doc);
  gstate_reset(doc);
}

void doc_teardown(PdfDoc* doc) {
  // An append that was not completed by doc_close is cut off here.
  append_file_end(doc, false);
  if (doc->file) {
    if (doc->file == stdout) {
      std::fflush(stdout);
    } else if (std::fclose(doc->file) != 0) {
      error_report(doc, PDF_ERR_IO, "closing the output file failed");
      doc_fail(doc);
    }
  }
  doc->file = nullptr;
  doc->writer = nullptr;
  if (doc->file_name) doc_free(doc, doc->file_name);
  doc->file_name = nullptr;
  stream_release(doc);
  objects_release(doc);
  pages_release(doc);
  info_release(doc);
  // Fonts, images and XObjects are released here.
  image_table_free(doc);
  xobject_table_free(doc);
  font_table_free(doc);
  outline_release(doc);
  append_release(doc);
}

namespace {

// Opens the document on file (standard output when it is stdout, nothing
// when null: the output then stays in memory), named name. The file is the
// document's from here on: closed by the teardown of a failed open, by
// doc_close or by doc_delete.
int doc_open_on(PdfDoc* doc, FILE* file, const char* name, const char* operation) {
  uint32_t scope = doc->scope[doc->scope_top];
  if (scope != PDF_SCOPE_OBJECT) {
    // A document is open: opening another would lose it.
    if (scope != PDF_SCOPE_ERROR) error_report(doc, PDF_ERR_SCOPE, "%s %s", operation, scope_name(doc));
    if (file && file != stdout) std::fclose(file);
    return -1;
  }
  doc->failed = 0;
  doc_setup(doc);
  if (file) {
    doc->file = file;
    doc->writer = file_writer;
    doc->file_name = doc_strdup(doc, name);
  }
  if (doc->failed) {
    // The tables could not be made.
    doc_teardown(doc);
    doc->scope[doc->scope_top] = PDF_SCOPE_OBJECT;
    return -1;
  }
  out_printf(doc, "%%PDF-%d.%d\n", doc->compatibility / 10, doc->compatibility % 10);
  out_puts(doc, "%" LUMETRA_PRODUCT_NAME "\n");
  return 1;
}

}  // namespace

int doc_open_file(PdfDoc* doc, const char* path) {
  if (!doc_valid(doc)) return -1;
  if (doc->scope[doc->scope_top] != PDF_SCOPE_OBJECT) return doc_open_on(doc, nullptr, nullptr, "doc_open_file");
  FILE* file = nullptr;
  if (path && *path) {
    // "-": standard output, binary already (no text mode on this platform).
    file = std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb");
    if (!file) {
      doc->failed = 0;  // an open clears the failed state, as a good one does
      return -1;
    }
  }
  return doc_open_on(doc, file, path, "doc_open_file");
}

int doc_open_fd(PdfDoc* doc, int fd, const char* name) {
  if (!doc_valid(doc) || fd < 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    return -1;
  }
  return doc_open_on(doc, file, name && *name ? name : "", "doc_open_fd");
}

void doc_id_write(PdfDoc* doc, long xref_offset) {
  char hex[33];
  doc_id_digest(doc, xref_offset, hex);
  out_printf(doc, "/ID[<%s><%s>]\n", hex, hex);
}

void doc_id_digest(PdfDoc* doc, long xref_offset, char hex[33]) {
  unsigned char offset_bytes[4];
  unsigned long value = static_cast<unsigned long>(xref_offset);
  for (int i = 0; i < 4; ++i) offset_bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  md5_update(&doc->id_digest, sizeof offset_bytes, offset_bytes);
  run_state_digest(&doc->id_digest);
  if (doc->file_name && std::strcmp(doc->file_name, "-") != 0)
    md5_update(&doc->id_digest, std::strlen(doc->file_name), reinterpret_cast<const uint8_t*>(doc->file_name));
  unsigned char digest[16];
  md5_digest(&doc->id_digest, sizeof digest, digest);

  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = "0123456789ABCDEF"[digest[i] >> 4];
    hex[2 * i + 1] = "0123456789ABCDEF"[digest[i] & 15];
  }
  hex[32] = '\0';
}

void doc_close(PdfDoc* doc) {
  if (!doc_valid(doc)) return;
  uint32_t scope = doc->scope[doc->scope_top];
  if (scope != PDF_SCOPE_DOCUMENT && scope != PDF_SCOPE_PAGE) {
    if (scope != PDF_SCOPE_ERROR) error_report(doc, PDF_ERR_SCOPE, "%s %s", "doc_close", scope_name(doc));
    return;
  }
  if (doc->failed) {
    // Nothing more is written after a failed allocation or write.
    doc_teardown(doc);
    doc->scope[doc->scope_top] = PDF_SCOPE_OBJECT;
    return;
  }
  if (scope == PDF_SCOPE_PAGE) {
    // A page left open is finished, so that the file stays complete.
    error_report(doc, PDF_ERR_SCOPE, "%s %s", "doc_close", scope_name(doc));
    page_end(doc);
  }
  if (doc->page_count == 0) error_report(doc, PDF_ERR_SCOPE, "Empty document");

  if (doc->append_old_root) {
    append_close_write(doc);
  } else {
    info_write(doc);
    // Pending font objects are written here.
    fonts_write_all(doc);
    long root = page_tree_write(doc, -1, 0, 1, doc->page_count);
    doc_version_plan(doc);
    catalog_write(doc, root);
    outline_write(doc);
    objects_fill_unwritten(doc);

    long xref_offset = out_tell(doc);
    xref_write(doc);
    out_printf(doc, "trailer\n<</Size %ld\n/Info %ld 0 R\n/Root %ld 0 R\n", doc->last_object + 1, doc->info_number,
               doc->catalog_number);
    doc_id_write(doc, xref_offset);
    out_printf(doc, ">>\nstartxref\n%ld\n%%%%EOF\n", xref_offset);
  }
  if (!doc->append_old_root) doc_version_settle(doc);
  out_flush(doc);
  // An append without new pages leaves the file as it was, even when some
  // of its objects (an image) had already been written.
  append_file_end(doc, !doc->failed && doc->page_count > 0);
  doc_teardown(doc);
  doc->scope[doc->scope_top] = PDF_SCOPE_OBJECT;
}

void doc_abandon(PdfDoc* doc) {
  if (!doc_valid(doc)) return;
  uint32_t scope = doc->scope[doc->scope_top];
  if (scope == PDF_SCOPE_OBJECT || scope == PDF_SCOPE_ERROR) return;
  doc_teardown(doc);
  doc->scope[doc->scope_top] = PDF_SCOPE_OBJECT;
}

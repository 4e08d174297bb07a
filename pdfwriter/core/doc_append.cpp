// Opening an existing PDF for appending pages. The file is opened once and
// locked exclusively (flock) for the whole append, so that a second append
// to it waits instead of reading a file that is about to grow; it is read and
// checked completely before anything is written, so a file that cannot be
// continued safely is left exactly as it was. The update is only ever
// appended, and an update that is not completed is cut off again: the file
// is then byte for byte the old one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Opens path for reading and appending and takes an exclusive lock on it,
// waiting while another append holds one. -1 on failure.
int file_lock_open(const char* path) {
  int fd = open(path, O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return -1;
  int status = 0;
  do {
    status = flock(fd, LOCK_EX);
  } while (status != 0 && errno == EINTR);
  if (status != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads the whole (regular) file into document memory; null on any failure.
unsigned char* file_load(PdfDoc* doc, int fd, size_t* size, bool* too_short) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  *too_short = info.st_size < 8;
  if (info.st_size < 8 || info.st_size > kMaxFileLength) return nullptr;
  size_t length = static_cast<size_t>(info.st_size);
  auto* bytes = static_cast<unsigned char*>(doc_alloc(doc, length));
  if (!bytes) return nullptr;
  size_t got = 0;
  while (got < length) {
    ssize_t n = pread(fd, bytes + got, length - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      doc_free(doc, bytes);
      return nullptr;
    }
    got += static_cast<size_t>(n);
  }
  *size = length;
  return bytes;
}

void open_abandon(PdfDoc* doc) {
  doc_teardown(doc);
  doc->scope[doc->scope_top] = PDF_SCOPE_OBJECT;
}

}  // namespace

int append_open_bytes(PdfDoc* doc, const unsigned char* bytes, size_t size, int mode) {
  if (!doc_valid(doc) || doc->scope[doc->scope_top] != PDF_SCOPE_OBJECT) return -1;
  if (!bytes || !header_ok(bytes, size)) {
    doc->append_refusal = PDF_APPEND_NOT_PDF;
    return -1;
  }
  doc->failed = 0;
  doc_setup(doc);
  auto* app = static_cast<PdfAppend*>(doc_zalloc(doc, sizeof(PdfAppend)));
  doc->append = app;
  if (app) {
    app->lock_fd = -1;
    app->mode = mode;
  }
  if (doc->failed || !app || !append_scan(doc, bytes, size, app)) {
    if (doc->failed || !app)
      doc->append_refusal = PDF_APPEND_UNREADABLE;
    else
      doc->append_refusal = app->encrypted ? PDF_APPEND_ENCRYPTED : PDF_APPEND_DAMAGED;
    open_abandon(doc);
    return -1;
  }

  // New objects are numbered above the old ones and their offsets are file
  // positions: the output continues where the file ends.
  doc->stream.flushed = app->file_length;
  doc->catalog_number = app->catalog.number;
  doc->last_object = app->highest_old;
  doc->info_number = app->info_number ? app->info_number : obj_alloc(doc);
  // Slot 0 cleared: the first new page allocates the first leaf of the new
  // pages (page_parent).
  doc->leaves[0] = 0;
  doc->leaf_index = 0;
  doc->leaf_pages = 0;
  doc->append_old_root = app->root_number;
  if (doc->failed) {
    doc->append_refusal = PDF_APPEND_UNREADABLE;
    open_abandon(doc);
    return -1;
  }
  doc->append_refusal = PDF_APPEND_OPENED;
  // A file that does not end with a line end would glue its last line (often
  // "%%EOF", a comment) to the first new object.
  unsigned char last = bytes[size - 1];
  if (last != '\n' && last != '\r') out_putc(doc, '\n');
  return 1;
}

int doc_open_append(PdfDoc* doc, const char* path, int position) {
  if (!doc_valid(doc)) return -1;
  doc->append_refusal = PDF_APPEND_UNREADABLE;
  if (!path || !*path) return -1;
  uint32_t scope = doc->scope[doc->scope_top];
  if (scope != PDF_SCOPE_OBJECT) {
    if (scope != PDF_SCOPE_ERROR) error_report(doc, PDF_ERR_SCOPE, "%s %s", "doc_open_append", scope_name(doc));
    return -1;
  }
  int fd = file_lock_open(path);
  if (fd < 0) return -1;
  size_t size = 0;
  bool too_short = false;
  unsigned char* bytes = file_load(doc, fd, &size, &too_short);
  // A file too short to hold a header is no PDF either.
  if (too_short) doc->append_refusal = PDF_APPEND_NOT_PDF;
  int opened = bytes ? append_open_bytes(doc, bytes, size, position) : -1;
  if (bytes) doc_free(doc, bytes);
  if (opened != 1) {
    close(fd);
    return -1;
  }
  // From here on the document owns the descriptor: its teardown cuts an
  // unfinished update off and releases the lock.
  doc->append->lock_fd = fd;

  // The output goes through its own descriptor of the same open file, so
  // that it can be closed, with whatever it still buffers, before the file is
  // cut back through the locked one.
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FILE* out = copy >= 0 ? fdopen(copy, "ab") : nullptr;
  if (!out) {
    if (copy >= 0) close(copy);
    doc->append_refusal = PDF_APPEND_UNREADABLE;
    open_abandon(doc);
    return -1;
  }
  doc->file = out;
  doc->writer = file_writer;
  doc->file_name = doc_strdup(doc, path);
  if (!doc->file_name) {
    doc->append_refusal = PDF_APPEND_UNREADABLE;
    open_abandon(doc);
    return -1;
  }
  return 1;
}

int doc_append_refusal(const PdfDoc* doc) { return doc_valid(doc) ? doc->append_refusal : PDF_APPEND_UNREADABLE; }

void append_file_end(PdfDoc* doc, bool keep) {
  PdfAppend* app = doc->append;
  if (!app || app->lock_fd < 0) return;
  bool written = true;
  if (doc->file) {
    // A complete update counts only once it is on disk.
    if (keep && (std::fflush(doc->file) != 0 || fsync(fileno(doc->file)) != 0)) written = false;
    if (std::fclose(doc->file) != 0) written = false;
    doc->file = nullptr;
    doc->writer = nullptr;
  }
  if (keep && !written) {
    error_report(doc, PDF_ERR_IO, "writing the appended update failed");
    doc_fail(doc);
  }
  if (!keep || !written) {
    int status = 0;
    do {
      status = ftruncate(app->lock_fd, static_cast<off_t>(app->file_length));
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
      // The file keeps a partial update.
      error_report(doc, PDF_ERR_IO, "an unfinished update could not be cut off the file");
      doc_fail(doc);
    }
  }
  close(app->lock_fd);  // releases the lock
  app->lock_fd = -1;
}

void append_release(PdfDoc* doc) {
  doc->append_old_root = 0;
  PdfAppend* app = doc->append;
  if (!app) return;
  for (char* text : {app->catalog.text, app->pages.text, app->kids_body, app->info.text, app->outline_root.text,
                     app->outline_end.text, app->metadata, app->id_first})
    if (text) doc_free(doc, text);
  doc_free(doc, app);
  doc->append = nullptr;
}

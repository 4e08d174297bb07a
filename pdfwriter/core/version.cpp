// The PDF version a file declares: its header names the version the
// document was opened with ("%PDF-1.3"); a feature of a later version
// written since (a soft mask, a JBIG2 image) raises it. The header is
// rewritten in place while it can be (still in the output buffer, or in a
// regular file); otherwise the catalog names the version.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "pdfwriter/core/pdf_internal.h"

namespace {

// "%PDF-" comes before the version's three characters.
constexpr long kHeaderVersionOffset = 5;

bool version_raised(const PdfDoc* doc) { return doc->version_needed > doc->compatibility && doc->version_needed < 100; }

bool header_in_buffer(const PdfDoc* doc) {
  const PdfStream& s = doc->stream;
  return s.flushed == 0 && s.start && s.pos - s.start > kHeaderVersionOffset + 3;
}

bool header_in_regular_file(PdfDoc* doc) {
  if (!doc->file || doc->file == stdout) return false;
  struct stat info {};
  return fstat(fileno(doc->file), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void doc_version_need(PdfDoc* doc, int version) {
  if (version > doc->version_needed) doc->version_needed = version;
}

void doc_version_plan(PdfDoc* doc) {
  doc->catalog_version = 0;
  // Output kept in memory is never handed on before the end.
  const bool header_reachable = !doc->writer || header_in_regular_file(doc);
  if (version_raised(doc) && !header_reachable) doc->catalog_version = doc->version_needed;
}

void doc_version_settle(PdfDoc* doc) {
  if (!version_raised(doc) || doc->catalog_version > 0 || doc->failed) return;
  // One digit each: version_raised keeps the number below 100.
  const char text[3] = {static_cast<char>('0' + doc->version_needed / 10 % 10), '.',
                        static_cast<char>('0' + doc->version_needed % 10)};
  if (header_in_buffer(doc)) {
    for (int i = 0; i < 3; ++i) doc->stream.start[kHeaderVersionOffset + i] = static_cast<unsigned char>(text[i]);
    return;
  }
  // The header went to the file already: rewritten there once the rest is
  // written.
  out_flush(doc);
  if (doc->failed || !header_in_regular_file(doc) || std::fflush(doc->file) != 0 ||
      pwrite(fileno(doc->file), text, 3, kHeaderVersionOffset) != 3) {
    error_report(doc, PDF_ERR_IO, "rewriting the version in the header failed");
    doc_fail(doc);
  }
}

#include "crypt/pdf_output.h"

#include "common/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/product.h"
#include "crypt/pdf_syntax.h"

namespace cryvelt {

namespace {

constexpr int64_t kMaxOffset = 9999999999LL;  // ten digits in a cross-reference entry

// Writes the document to an open stream; false on any write error.
bool write_document(FILE* f, const PdfDocument& doc, const OutputOptions& options) {
  char version[16];
  auto [end, ec] = std::to_chars(version, version + sizeof version - 1, doc.version, std::chars_format::fixed,
                                 1);  // "1.3", whatever the locale
  if (ec != std::errc()) return false;
  *end = '\0';
  if (fprintf(f, "%%PDF-%s\n%%%s\n", version, LUMETRA_PRODUCT_NAME) < 0) return false;

  std::vector<int64_t> offsets(doc.objects.size(), 0);
  for (size_t i = 1; i < doc.objects.size(); i++) {
    const PdfObject& r = doc.objects[i];
    if (r.text.empty()) continue;
    offsets[i] = ftello(f);
    if (offsets[i] <= 0 || offsets[i] > kMaxOffset) return false;
    if (fwrite(r.text.data(), 1, r.text.size(), f) != r.text.size() || fputc('\n', f) == EOF) return false;
  }

  int64_t xref = ftello(f);
  if (xref <= 0 || fprintf(f, "xref\n0 %zu\n", doc.objects.size()) < 0) return false;
  for (size_t i = 0; i < doc.objects.size(); i++) {
    const PdfObject& r = doc.objects[i];
    // Objects that are not written become free entries; object 0 heads the
    // free list with generation 65535.
    char type = offsets[i] > 0 ? 'n' : 'f';
    int generation = i == 0 ? 65535 : r.generation;
    if (fprintf(f, "%010" PRId64 " %05d %c\r\n", offsets[i], generation, type) < 0) return false;
  }

  std::string id;
  hex_append(&id, options.file_id.data(), options.file_id.size());
  if (fprintf(f, "trailer\n<</Size %zu /Root %" PRId64 " %d R\n", doc.objects.size(), doc.root, doc.root_generation) <
      0)
    return false;
  if (doc.info >= 0 && fprintf(f, "/Info %" PRId64 " %d R\n", doc.info, doc.info_generation) < 0) return false;
  if (options.encrypt_number >= 0 && fprintf(f, "/Encrypt %" PRId64 " 0 R\n", options.encrypt_number) < 0) return false;
  if (fprintf(f, "/ID[<%s><%s>]\n >>\nstartxref\n%" PRId64 "\n%%%%EOF\n", id.c_str(), id.c_str(), xref) < 0)
    return false;
  return true;
}

}  // namespace

Status pdf_write_file(const PdfDocument& doc, const OutputOptions& options, const char* path) {
  if (!path || !*path || doc.objects.empty() || options.file_id.empty()) return Status::bad_argument;

  // Written beside the target and renamed over it when complete; a symbolic
  // link keeps pointing at the replaced file, which keeps its mode.
  FileReplace replace;
  if (!file_replace_begin(path, &replace)) return Status::cannot_create_output;
  FILE* f = fdopen(replace.fd, "wb");
  if (!f) {
    file_replace_discard(&replace);
    return Status::cannot_create_output;
  }
  bool ok = write_document(f, doc, options);
  ok = fflush(f) == 0 && ok;
  if (!ok) {
    fclose(f);
    replace.fd = -1;
    file_replace_discard(&replace);
    return Status::write_failed;
  }
  // The descriptor stays open for the commit; only the stream is dropped.
  replace.fd = dup(replace.fd);
  ok = replace.fd >= 0;
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    file_replace_discard(&replace);
    return Status::write_failed;
  }
  if (!file_replace_commit(&replace)) return Status::cannot_create_output;
  return Status::ok;
}

}  // namespace cryvelt

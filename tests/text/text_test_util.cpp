/*
 * Creates PdfDoc objects whose error handler appends every report to the TestDoc's own Reports,
 * and reads back what the document wrote. mark() keeps an output position so that since_mark() can
 * return only the bytes written after it.
 */
#include "tests/text/text_test_util.h"

namespace {

void report_record(PdfDoc* doc, int error_class, const char* message) {
  auto* reports = static_cast<Reports*>(doc->opaque);
  reports->list.emplace_back(error_class, message ? message : "");
}

}  // namespace

int Reports::count(int error_class) const {
  int n = 0;
  for (const auto& report : list) n += report.first == error_class;
  return n;
}

TestDoc::TestDoc(const char* path, bool compress) {
  doc_ = doc_create_with_handlers(report_record, nullptr, nullptr, nullptr, &reports_);
  if (!compress) doc_->compress_level = 0;
  doc_open_file(doc_, path);
}

TestDoc::~TestDoc() { doc_delete(doc_); }

std::string TestDoc::output() const {
  const PdfStream& s = doc_->stream;
  return std::string(reinterpret_cast<const char*>(s.start), static_cast<size_t>(s.pos - s.start));
}

void TestDoc::mark() { mark_ = out_tell(doc_); }

std::string TestDoc::since_mark() const {
  std::string all = output();
  // The mark is an absolute output offset. Subtracting the bytes already flushed turns it into an
  // index in the buffer, and an index outside the buffer gives an empty string.
  long start = mark_ - doc_->stream.flushed;
  if (start < 0 || static_cast<size_t>(start) > all.size()) return std::string();
  return all.substr(static_cast<size_t>(start));
}

// Helpers of the text and OCR tests: documents whose error reports are
// recorded, and the shared helpers under the names these tests use.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdfwriter/core/pdf_internal.h"
#include "tests/support/test_support.h"

// Error reports of one document (the opaque value of its handler).
struct Reports {
  std::vector<std::pair<int, std::string>> list;
  int count(int error_class) const;
};

// A document with recorded reports, opened for output in memory or to a file
// and with uncompressed streams, so tests can read what was written.
class TestDoc {
 public:
  explicit TestDoc(const char* path = nullptr, bool compress = false);
  ~TestDoc();
  TestDoc(const TestDoc&) = delete;
  TestDoc& operator=(const TestDoc&) = delete;

  PdfDoc* get() const { return doc_; }
  operator PdfDoc*() const { return doc_; }
  Reports& reports() { return reports_; }

  // Everything in the in-memory output buffer.
  std::string output() const;
  // Bytes written since the last mark.
  void mark();
  std::string since_mark() const;

 private:
  PdfDoc* doc_ = nullptr;
  Reports reports_;
  long mark_ = 0;
};

// The shared helpers under the names these tests use.
// A fresh temporary directory whose subdirectory "root" is LUMETRA_ROOT
// while it lives.
struct TempDir : test_support::DataRootDir {
  TempDir() : DataRootDir("lumetra-text", "root") {}
};

// Runs an argument vector (no shell); returns the exit code (-1 when it could
// not run) and the standard output; standard error goes to *error if given.
inline int program_run(const std::vector<std::string>& argv, std::string* output, std::string* error = nullptr) {
  test_support::RunResult result = test_support::run_program(argv);
  if (output) *output = result.out;
  if (error) *error = result.err;
  return result.exit_code;
}

inline std::string file_read(const std::string& path) { return test_support::read_file(path); }
inline void file_write(const std::string& path, const std::string& bytes) { test_support::write_file(path, bytes); }
using test_support::count_of;
using test_support::file_exists;

// "qpdf --check" reports no errors and no warnings.
inline ::testing::AssertionResult qpdf_clean(const std::string& path) {
  std::string report;
  if (test_support::qpdf_check(path, &report)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "qpdf --check " << path << "\n" << report;
}

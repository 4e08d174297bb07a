// Helpers of the text and OCR tests: documents whose error reports are
// recorded, temporary directories, and running the PDF readers.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdfwriter/core/pdf_internal.h"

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

// A fresh temporary directory, removed with its content by the destructor.
// With data_root set, LUMETRA_ROOT is its subdirectory "root".
class TempDir {
 public:
  explicit TempDir(bool data_root = true);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs an argument vector (no shell); returns the exit code (-1 when it could
// not run) and the standard output; standard error goes to *error if given.
int program_run(const std::vector<std::string>& argv, std::string* output, std::string* error = nullptr);

std::string file_read(const std::string& path);
void file_write(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
size_t count_of(const std::string& text, const std::string& part);

// "qpdf --check" reports no errors and no warnings.
::testing::AssertionResult qpdf_clean(const std::string& path);

// Test helpers for the PDF writer core: a reader for the simple files the
// writer produces (xref table, objects, dictionaries) and an error-report
// recorder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pdfwriter/core/pdf_internal.h"
#include "tests/support/test_support.h"

// A file written by the library, read back through its xref table. Parsing
// fails (error set) when an xref line is not 20 bytes, an offset does not
// point at "N 0 obj", or the trailer is malformed.
struct ParsedPdf {
  std::string bytes;
  std::map<long, std::string> objects;  // number -> text from "N 0 obj" to "endobj"
  long xref_offset = 0;
  long size = 0;  // trailer /Size
  std::string trailer;
  std::string error;
};

ParsedPdf pdf_parse(const std::string& bytes);
ParsedPdf pdf_parse_file(const std::string& path);

// Integer value of a key in an object text ("/Count 5"); fallback when absent.
long dict_int(const std::string& text, const std::string& key, long fallback = -999999);
// Object number of a reference value ("/Parent 4 0 R"); 0 when absent.
long dict_ref(const std::string& text, const std::string& key);
// References listed in the array after key ("/Kids[4 0 R\n9 0 R\n]").
std::vector<long> dict_refs(const std::string& text, const std::string& key);
bool has_key(const std::string& text, const std::string& key);

// The shared helpers under the names these tests use. A temporary
// directory is also LUMETRA_ROOT while it lives.
using TempDir = test_support::DataRootDir;
inline std::string file_read(const std::string& path) { return test_support::read_file(path); }
// "qpdf --check" passes without errors or warnings; the output on failure.
inline bool qpdf_check_clean(const std::string& path, std::string* output) {
  return test_support::qpdf_check(path, output);
}

// Collects error reports of a document created with error_recorder as its
// handler and the recorder as its opaque value.
struct ErrorRecorder {
  std::vector<std::pair<int, std::string>> reports;
  int count(int error_class) const;
  bool has(int error_class, const std::string& message) const;
};
void error_recorder(PdfDoc* doc, int error_class, const char* message);
PdfDoc* doc_create_recording(ErrorRecorder* recorder);

// The bytes in the in-memory output buffer (document opened without a path).
std::string memory_output(PdfDoc* doc);

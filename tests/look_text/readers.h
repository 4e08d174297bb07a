// The text of a PDF as independent readers extract it: poppler (pdftotext),
// MuPDF (mutool), pypdf and pdf.js (with its viewer's find bar), each run as
// a real child process with a time limit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct ReaderText {
  std::string reader;      // for messages
  bool available = false;  // the reader could be run (pdf.js: it is installed)
  std::string text;        // what it extracted, all pages
};

ReaderText poppler_read(const std::string& pdf);
ReaderText mupdf_read(const std::string& pdf);
ReaderText pypdf_read(const std::string& pdf);

// pdf.js: the text content of the pages (a line feed where pdf.js ends a
// line) and, for each query, the number of matches its find bar reports.
// Not available when node or the pdfjs-dist package is missing.
struct PdfJsResult {
  ReaderText read;
  std::vector<int> found;
};
PdfJsResult pdfjs_read(const std::string& pdf, const std::vector<std::string>& queries = {});

// Succeeds when line is one of the lines of what the reader extracted, with
// nothing before or after it on that line.
::testing::AssertionResult has_line(const ReaderText& read, const std::string& line);

// UTF-8 text in a character set (iconv), as the OCR program writes words.
std::string text_encode(const std::string& utf8, const char* charset);

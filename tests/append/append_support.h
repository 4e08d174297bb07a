// Helpers for the append tests: hand-built PDF files (one revision or an
// incremental update with several subsections), files from outside
// producers, appending pages through the library, and looks at the result
// with real PDF tools.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

// The shared helpers under the names these tests use.
using test_support::FileSizeGuard;
using test_support::TempDir;
inline std::string file_read(const std::string& path) { return test_support::read_file(path); }
inline void file_write(const std::string& path, const std::string& bytes) { test_support::write_file(path, bytes); }

// Objects by number, each the text between "N 0 obj\n" and "\nendobj".
using PdfObjects = std::map<long, std::string>;

// A complete PDF with a classic xref table of one subsection; trailer_keys
// go into the trailer after /Size (e.g. "/Root 1 0 R /Info 9 0 R").
std::string pdf_build(const PdfObjects& objects, const std::string& trailer_keys);
// Adds a revision: the objects, an xref section with one subsection per
// object, and a trailer with /Prev; trailer_keys as above.
std::string pdf_update(const std::string& pdf, const PdfObjects& objects, const std::string& trailer_keys);
// The offset given after the last "startxref".
long startxref_of(const std::string& pdf);

// A test page set: catalog 1, root 2 with pages 4 (300 x 200) and 9
// (400 x 300), content 5, font 6, image 7, resources 8, information 10.
PdfObjects two_page_objects();

// Outside producers (false when the tool failed). postscript_pdf runs
// Ghostscript over the PostScript program `ps` (kept beside path as path.ps).
bool postscript_pdf(const std::string& path, const std::string& ps);
bool ghostscript_pdf(const std::string& path, int pages);
bool imagemagick_pdf(const std::string& path);
// A two-page Ghostscript file (612 x 792) titled "Marked", with a bookmark
// on each page.
bool marked_pdf(const std::string& path);
// A file written by the library itself with pages of the given sizes.
bool library_pdf(const std::string& path, const std::vector<std::pair<float, float>>& sizes);

// Opens path in append mode and adds pages of the given sizes; returns what
// doc_open_append returned.
int pages_append(const std::string& path, int mode, const std::vector<std::pair<float, float>>& sizes,
                 const std::map<std::string, std::string>& info = {});

// What doc_open_append says about path: PDF_APPEND_OPENED (the file is
// then left as it was) or why it refuses the file.
int append_refusal(const std::string& path);

// Page sizes in points as "WxH", from pdfinfo; empty on failure.
std::vector<std::string> page_sizes(const std::string& path);
// "qpdf --check" passes without warnings; output holds qpdf's words.
inline bool qpdf_clean(const std::string& path, std::string* output) { return test_support::qpdf_check(path, output); }
// pdfinfo's value for a field such as "Title" ("" when absent).
inline std::string info_field(const std::string& path, const std::string& field) {
  return test_support::pdf_info_field(path, field);
}
// Page (1-based) rendered at a low resolution as PPM bytes.
inline std::string page_render(const std::string& path, int page) { return test_support::pdf_render_pnm(path, page); }

// The text of object `number` in the newest revision (from its last
// "N 0 obj" header to the following "endobj").
std::string newest_object(const std::string& pdf, long number);
// Value of "/Key" as a number, references in "/Kids", in an object text.
long key_number(const std::string& object, const std::string& key);
std::vector<long> kids_of(const std::string& object);

// The outline as mutool lists it: each item's title and the page (1-based)
// it goes to, in order; empty when there is none or mutool failed.
std::vector<std::pair<std::string, int>> outline_of(const std::string& path);
// The newest version of the object that key names ("/Key N 0 R") in object.
std::string referenced_object(const std::string& pdf, const std::string& object, const std::string& key);
// Runs a Python 3 script with the arguments in a Python that has pikepdf:
// its exit code, or -1 when there is no such Python.
int pikepdf_run(const std::string& script, const std::vector<std::string>& args, std::string* output);

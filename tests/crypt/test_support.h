// Helpers for the encryption library's tests: PDF fixtures made by hand,
// by Ghostscript and by ImageMagick, and the shared helpers under the names
// these tests use.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace crypt_test {

// The shared helpers under the names these tests use; a directory's path()
// is a string here.
struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("crypt-test") {}
  const std::string& path() const { return str(); }
};

using test_support::file_exists;
using test_support::read_file;
using test_support::RunResult;
using test_support::write_file;

// Runs a program (looked up on PATH) with `args` and waits for it. `input`
// goes to its standard input; `env` entries ("NAME=value") are added to the
// environment. A positive `time_limit` (seconds) kills a program that is
// still running then, so a test of a hang fails instead of hanging.
inline RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                     const std::vector<std::string>& env = {}, int time_limit = 0) {
  test_support::RunOptions options;
  options.input = input;
  options.env = env;
  options.limit_ms = time_limit * 1000;
  return test_support::run_program(args, options);
}

// The real ImageMagick convert program.
std::string convert_program();

// A PDF from a PostScript program through Ghostscript's pdfwrite device:
// one page with the given text lines and a document title.
bool make_ghostscript_pdf(const std::string& path, const std::vector<std::string>& lines, const std::string& title);

// A PDF written by ImageMagick with one colour image.
bool make_imagemagick_pdf(const std::string& path);

// A small hand-made PDF with a classic cross-reference table: a page whose
// content stream shows `text` and an /Info title. Offsets are computed.
std::string minimal_pdf(const std::string& version = "1.4", const std::string& text = "Hello",
                        const std::string& title = "(A \\) title)");

// minimal_pdf with the title "(Old title)" plus an incremental update that
// replaces the /Info object (title "(New title)") and adds object 7.
std::string incremental_pdf();

// Text of a PDF through pdftotext (empty when it fails).
inline std::string pdf_text(const std::string& path, const std::string& password = "") {
  return test_support::pdf_text(path, password);
}

// The first page rendered through pdftoppm as PPM bytes at low resolution.
inline std::string pdf_render(const std::string& path, const std::string& password = "") {
  test_support::RenderOptions options;
  options.password = password;
  return test_support::pdf_render_pnm(path, 1, options);
}

}  // namespace crypt_test

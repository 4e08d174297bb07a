// Helpers for the encryption library's tests: a temporary directory per
// test, child processes (qpdf, Ghostscript, ImageMagick, poppler) and small
// PDF fixtures.
#pragma once

#include <string>
#include <vector>

namespace crypt_test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int exit_code = -1;      // -1 when the program could not run or was killed
  bool timed_out = false;  // killed after the time limit
  std::string out;         // standard output
  std::string err;         // standard error
};

// Runs a program (looked up on PATH) with `args` and waits for it. `input`
// goes to its standard input; `env` entries ("NAME=value") are added to the
// environment. A positive `time_limit` (seconds) kills a program that is
// still running then, so a test of a hang fails instead of hanging.
RunResult run(const std::vector<std::string>& args, const std::string& input = "",
              const std::vector<std::string>& env = {}, int time_limit = 0);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);

// The real ImageMagick convert program.
std::string convert_program();

// A PDF from a PostScript program through Ghostscript's pdfwrite device:
// one page with the given text lines and a document title.
bool make_ghostscript_pdf(const std::string& path, const std::vector<std::string>& lines,
                          const std::string& title);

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
std::string pdf_text(const std::string& path, const std::string& password = "");

// The first page rendered through pdftoppm as PPM bytes at low resolution.
std::string pdf_render(const std::string& path, const std::string& password = "");

}  // namespace crypt_test

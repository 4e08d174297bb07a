/*
 * Builds the PDF fixtures for the encryption tests. Two are made by external programs: Ghostscript
 * from a generated PostScript file, and ImageMagick from a drawn gradient. Both report success
 * only when the program exits with 0 and the output file exists. Two are written byte by byte:
 * minimal_pdf records each object's byte offset as it appends it and builds a cross-reference
 * table from those offsets, and incremental_pdf appends a second revision whose trailer points
 * back to the first table through /Prev.
 */
#include "test_support.h"

#include <unistd.h>

#include <cstdio>

namespace crypt_test {

// Uses the absolute path when it is executable, so another convert earlier on PATH is not picked
// up; otherwise it falls back to a PATH lookup.
std::string convert_program() { return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert"; }

namespace {

// A PostScript string literal for `text`.
std::string ps_string(const std::string& text) {
  std::string s = "(";
  for (char c : text) {
    // Only these three characters are escaped, since they could end the literal or start an
    // escape; every other byte, newlines included, is copied unchanged.
    if (c == '(' || c == ')' || c == '\\') s += '\\';
    s += c;
  }
  return s + ")";
}

}  // namespace

bool make_ghostscript_pdf(const std::string& path, const std::vector<std::string>& lines, const std::string& title) {
  std::string ps = "%!PS\n[ /Title " + ps_string(title) + " /Author (Crypt tests) /DOCINFO pdfmark\n" +
                   "/Helvetica findfont 20 scalefont setfont\n";
  // The first line sits 720 points up and each next one 30 points lower, so a 25th line would land
  // at y = 0.
  int y = 720;
  for (const auto& line : lines) {
    ps += "72 " + std::to_string(y) + " moveto " + ps_string(line) + " show\n";
    y -= 30;
  }
  ps += "0.2 0.4 0.8 setrgbcolor 72 300 200 100 rectfill\nshowpage\n";
  std::string ps_path = path + ".ps";
  // The PostScript source stays beside the PDF as path + ".ps".
  write_file(ps_path, ps);
  RunResult r = run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4",
                     "-sOutputFile=" + path, ps_path});
  return r.exit_code == 0 && file_exists(path);
}

bool make_imagemagick_pdf(const std::string& path) {
  // Debian's ImageMagick policy forbids the "PDF" coder by name; its "EPDF"
  // alias writes the same kind of file.
  RunResult r = run({convert_program(), "-size", "96x64", "gradient:red-blue", "-fill", "yellow", "-draw",
                     "circle 48,32 60,40", "-depth", "8", "EPDF:" + path});
  return r.exit_code == 0 && file_exists(path);
}

// `title` is inserted as a whole PDF object, so callers supply its delimiters themselves, as the
// default "(A \\) title)" does.
std::string minimal_pdf(const std::string& version, const std::string& text, const std::string& title) {
  // `text` goes into the literal as given, so it must already be valid between parentheses; the
  // /Length below is this string's exact byte count, without the surrounding newlines.
  std::string content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title " + title + " /Producer (crypt tests) >>",
  };
  // A comment line of bytes above 127 follows the header so that tools treat the file as binary.
  std::string pdf = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    // The offset is taken before appending, so it points at the "N 0 obj" line. objects[i] becomes
    // object i+1, which the fixed references (2 0 R, 5 0 R, /Info 6 0 R) depend on.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // The table starts at object 0 with objects.size()+1 entries: the free head entry plus one per
  // object, which makes seven here.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (size_t off : offsets) {
    // Each entry is exactly 20 bytes; for example, offset 15 becomes "0000000015 00000 n \n".
    snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string incremental_pdf() {
  std::string pdf = minimal_pdf("1.4", "Hello", "(Old title)");
  // With these fixed arguments, the first "xref\n" is the original table, whose offset the new
  // trailer's /Prev needs.
  size_t old_xref = pdf.find("xref\n");
  size_t info = pdf.size();
  pdf += "6 0 obj\n<< /Title (New title) >>\nendobj\n";
  size_t extra = pdf.size();
  pdf += "7 0 obj\n(extra)\nendobj\n";
  size_t xref = pdf.size();
  char entries[64];
  snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n", info, extra);
  // The subsection "6 2" covers only objects 6 and 7; the new object 6 supersedes the first
  // revision's /Info.
  pdf += std::string("xref\n6 2\n") + entries;
  // /Size 8 counts objects 0 through 7.
  pdf += "trailer\n<< /Size 8 /Root 1 0 R /Info 6 0 R /Prev " + std::to_string(old_xref) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace crypt_test

/*
 * Builds PDF text by hand for the append tests, makes PDF files with outside tools and with the
 * library, and reads results back from raw bytes and from external programs. pdf_build writes
 * numbered objects followed by a one-subsection xref whose offsets are byte positions in the
 * growing string; pdf_update adds a revision to such text, taking /Prev from startxref_of and
 * /Size from the old trailer. The readers (newest_object, key_number, kids_of, referenced_object)
 * search the file text with plain finds and regexes, looking for headers of the form "N 0 obj"
 * after a line feed. External tools run through test_support::run, and a nonzero exit status
 * counts as failure.
 */
#include "append_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "pdfwriter/pdfwriter.h"

namespace {

// Each classic xref entry is exactly 20 bytes: a ten-digit offset, a space, a five-digit
// generation, a space, "n", a space and a line feed. An offset of 1234 gives "0000001234 00000 n
// \n". The 32-byte buffer has room for that.
std::string xref_entry(long offset) {
  char line[32];
  std::snprintf(line, sizeof line, "%010ld 00000 n \n", offset);
  return line;
}

}  // namespace

std::string pdf_build(const PdfObjects& objects, const std::string& trailer_keys) {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // The map is ordered by number, so its last key is the highest object number. An empty map gives
  // a table holding only entry 0.
  long highest = objects.empty() ? 0 : objects.rbegin()->first;
  // An offset of -1 marks a number with no object. With two_page_objects, number 3 is unused and
  // keeps -1.
  std::vector<long> offsets(static_cast<size_t>(highest) + 1, -1);
  for (const auto& [number, body] : objects) {
    // Offsets are taken before each object is appended, so each one points at the first digit of
    // its "N 0 obj" header.
    offsets[static_cast<size_t>(number)] = static_cast<long>(pdf.size());
    pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  long xref = static_cast<long>(pdf.size());
  // One subsection covers 0 to highest. Entry 0 is the head of the free list, with generation
  // 65535.
  pdf += "xref\n0 " + std::to_string(highest + 1) + "\n0000000000 65535 f \n";
  for (long number = 1; number <= highest; ++number) {
    long offset = offsets[static_cast<size_t>(number)];
    // Unused numbers become free entries with generation 1. For the fixture, number 3 is written
    // as a free entry between the in-use entries for 2 and 4.
    pdf += offset < 0 ? "0000000000 00001 f \n" : xref_entry(offset);
  }
  // /Size is highest + 1, which is 11 for the fixture (highest object 10). startxref is the byte
  // offset where the "xref" keyword begins.
  pdf += "trailer\n<< /Size " + std::to_string(highest + 1) + " " + trailer_keys + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string pdf_update(const std::string& pdf, const PdfObjects& objects, const std::string& trailer_keys) {
  // The old bytes are copied unchanged, so the result starts with the whole input, as an
  // incremental update requires.
  std::string out = pdf;
  std::map<long, long> offsets;
  for (const auto& [number, body] : objects) {
    offsets[number] = static_cast<long>(out.size());
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  long xref = static_cast<long>(out.size());
  out += "xref\n";
  // Each object gets its own one-entry subsection "N 1", so an update of objects 2, 9 and 11
  // writes three subsections. Generation 0 is written for every object.
  for (const auto& [number, offset] : offsets) out += std::to_string(number) + " 1\n" + xref_entry(offset);
  long size = 0;
  // /Size must cover the highest new number and never shrink below the old one. Adding 11 to a
  // file with /Size 11 gives max(12, 11) = 12.
  for (const auto& [number, offset] : offsets) size = std::max(size, number + 1);
  std::smatch old_size;
  std::regex size_key("/Size (\\d+)");
  // Only the last trailer is searched, so in a file that has already been updated the newest /Size
  // is used.
  std::string tail = pdf.substr(pdf.rfind("trailer"));
  if (std::regex_search(tail, old_size, size_key)) size = std::max(size, std::stol(old_size[1]));
  // /Prev links to the previous section through its startxref value, which forms the chain readers
  // follow back through revisions.
  out += "trailer\n<< /Size " + std::to_string(size) + " " + trailer_keys + " /Prev " +
         std::to_string(startxref_of(pdf)) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

long startxref_of(const std::string& pdf) {
  size_t at = pdf.rfind("startxref");
  if (at == std::string::npos) return -1;
  // The 9 skips the "startxref" keyword itself; strtol then skips the line feed and reads the
  // offset. The result is -1 when the keyword is absent.
  return std::strtol(pdf.c_str() + at + 9, nullptr, 10);
}

PdfObjects two_page_objects() {
  // The content stream draws with the names /F7 and /I3, which page 4 defines. The append tests
  // expect new resource names to continue past these names.
  std::string content = "BT /F7 24 Tf 20 20 Td (Old) Tj ET q 50 0 0 50 100 100 cm /I3 Do Q";
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [4 0 R 9 0 R] /Count 2 >>"},
      {4,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R "
       "/Resources << /Font << /F7 6 0 R >> /XObject << /I3 7 0 R >> >> >>"},
      {5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {7,
       "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
       "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream"},
      {8, "<< /Font << /F2 6 0 R >> >>"},
      {9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 5 0 R /Resources 8 0 R >>"},
      {10, "<< /Title (Old) /Author <FEFF00C4006E006E0061> /Producer (old producer) >>"},
  };
}

// Ghostscript reads the program from a file written next to the output. Success needs both a zero
// exit status and an output file that exists.
bool postscript_pdf(const std::string& path, const std::string& ps) {
  std::string ps_path = path + ".ps";
  file_write(ps_path, ps);
  std::string output;
  int status = test_support::run(
      {"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-sOutputFile=" + path, ps_path}, &output);
  return status == 0 && std::filesystem::exists(path);
}

bool ghostscript_pdf(const std::string& path, int pages) {
  std::string ps = "%!PS\n/Helvetica findfont 40 scalefont setfont\n";
  for (int page = 1; page <= pages; ++page)
    ps += "72 " + std::to_string(700 - 60 * page) + " moveto (Page " + std::to_string(page) +
          ") show 0.2 0.5 0.8 setrgbcolor 100 100 " + std::to_string(50 * page) + " 80 rectfill 0 setgray showpage\n";
  return postscript_pdf(path, ps);
}

bool marked_pdf(const std::string& path) {
  // The DOCINFO pdfmark sets the document title, and the OUT pdfmarks make one outline item for
  // each of the two pages.
  std::string ps =
      "%!PS\n<< /PageSize [612 792] >> setpagedevice\n[ /Title (Marked) /Creator (Marker) /DOCINFO pdfmark\n"
      "/Helvetica findfont 40 scalefont setfont\n"
      "[ /Title (First) /Page 1 /OUT pdfmark\n[ /Title (Second) /Page 2 /OUT pdfmark\n"
      "72 600 moveto (One) show showpage\n72 500 moveto (Two) show showpage\n";
  return postscript_pdf(path, ps);
}

bool imagemagick_pdf(const std::string& path) {
  // Debian's ImageMagick policy forbids the coder named "PDF"; "EPDF" writes
  // the same kind of file.
  std::string output;
  int status = test_support::run({"convert", "-size", "96x64", "gradient:red-blue", "-fill", "yellow", "-draw",
                                  "circle 48,32 60,40", "-depth", "8", "EPDF:" + path},
                                 &output);
  return status == 0 && std::filesystem::exists(path);
}

bool library_pdf(const std::string& path, const std::vector<std::pair<float, float>>& sizes) {
  PdfDoc* doc = doc_create();
  // A document that cannot be created or opened counts as failure before anything is written.
  if (!doc || doc_open_file(doc, path.c_str()) != 1) return false;
  info_set(doc, "Title", "Library file");
  for (const auto& [width, height] : sizes) {
    page_begin(doc, width, height);
    // Each page gets an outline item titled "page", so a file with two pages has an outline of two
    // items.
    bookmark_add(doc, "page", 0, 0);
    page_end(doc);
  }
  doc_close(doc);
  // The failure flag is read after doc_close, because the close step does the final writing, and
  // before doc_delete frees the document.
  bool failed = doc_failed(doc) != 0;
  doc_delete(doc);
  return !failed;
}

int pages_append(const std::string& path, int mode, const std::vector<std::pair<float, float>>& sizes,
                 const std::map<std::string, std::string>& info) {
  PdfDoc* doc = doc_create();
  // Pages are added only when the open returned 1. Any other value is passed back unchanged to the
  // caller.
  int opened = doc_open_append(doc, path.c_str(), mode);
  if (opened == 1) {
    for (const auto& [key, value] : info) info_set(doc, key.c_str(), value.c_str());
    for (const auto& [width, height] : sizes) {
      page_begin(doc, width, height);
      bookmark_add(doc, "new page", 0, 0);
      page_end(doc);
    }
    doc_close(doc);
    // An accepted file whose close failed is reported as 0, which the tests treat as a failed
    // write rather than a refusal.
    if (doc_failed(doc)) opened = 0;
  }
  doc_delete(doc);
  return opened;
}

int append_refusal(const std::string& path) {
  PdfDoc* doc = doc_create();
  // An accepted file is abandoned so that it stays as it was. The refusal code is read before the
  // document is deleted.
  if (doc_open_append(doc, path.c_str(), 1) == 1) doc_abandon(doc);
  int refusal = doc_append_refusal(doc);
  doc_delete(doc);
  return refusal;
}

std::vector<std::string> page_sizes(const std::string& path) {
  std::vector<std::string> sizes;
  for (const auto& size : test_support::pdf_page_sizes(path)) sizes.push_back(size.text);
  return sizes;
}

std::string newest_object(const std::string& pdf, long number) {
  // The leading line feed keeps a search for object 1 from matching inside "11 0 obj". rfind picks
  // the copy in the newest revision.
  std::string header = "\n" + std::to_string(number) + " 0 obj";
  size_t at = pdf.rfind(header);
  if (at == std::string::npos) return "";
  size_t end = pdf.find("endobj", at);
  // The returned text starts at the digits after the line feed and runs through the end of
  // "endobj" (6 characters). When "endobj" is missing, it runs to the end of the text.
  return pdf.substr(at + 1, end == std::string::npos ? std::string::npos : end + 6 - at - 1);
}

long key_number(const std::string& object, const std::string& key) {
  std::smatch match;
  // The first match wins. For "/Parent 2 0 R" this gives 2, and -1 means the key, or a number
  // after it, was not found.
  std::regex pattern(key + "\\s*(\\d+)");
  if (!std::regex_search(object, match, pattern)) return -1;
  return std::stol(match[1]);
}

std::vector<long> kids_of(const std::string& object) {
  std::vector<long> kids;
  size_t at = object.find("/Kids");
  if (at == std::string::npos) return kids;
  size_t open = object.find('[', at);
  size_t close = object.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return kids;
  std::string array = object.substr(open + 1, close - open - 1);
  // The capture keeps only the object number of each "N G R" reference, so "[4 0 R 9 0 R]" gives
  // {4, 9}.
  std::regex reference("(\\d+)\\s+\\d+\\s+R");
  for (std::sregex_iterator it(array.begin(), array.end(), reference), end; it != end; ++it)
    kids.push_back(std::stol((*it)[1]));
  return kids;
}

std::vector<std::pair<std::string, int>> outline_of(const std::string& path) {
  std::vector<std::pair<std::string, int>> items;
  std::string output;
  if (test_support::run({"mutool", "show", path, "outline"}, &output) != 0) return items;
  // The pattern has to match mutool's line form: a quoted title, a tab, then "#page=" and the page
  // number.
  std::regex item("\"(.*)\"\t#page=(\\d+)");
  for (std::sregex_iterator it(output.begin(), output.end(), item), end; it != end; ++it)
    items.emplace_back((*it)[1], std::stoi((*it)[2]));
  return items;
}

std::string referenced_object(const std::string& pdf, const std::string& object, const std::string& key) {
  // The space added after the key makes "/Outlines" match "/Outlines 11 0 R" but not a longer name
  // that starts the same way.
  long number = key_number(object, key + " ");
  return number < 0 ? "" : newest_object(pdf, number);
}

int pikepdf_run(const std::string& script, const std::vector<std::string>& args, std::string* output) {
  // Debian's python3 has the Debian package; another python3 first on PATH
  // may not.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    std::string ignored;
    // Each interpreter is first tested with an import. Only one that has pikepdf runs the script,
    // and the probe's output is discarded.
    if (test_support::run({python, "-c", "import pikepdf"}, &ignored) != 0) continue;
    output->clear();
    std::vector<std::string> command = {python, "-c", script};
    // The script's arguments follow "-c script", so the script sees them in sys.argv from index 1
    // on.
    command.insert(command.end(), args.begin(), args.end());
    return test_support::run(command, output);
  }
  return -1;
}

#include "append_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "pdfwriter/pdfwriter.h"

std::string file_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void file_write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

int command_run(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "append-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

FileSizeGuard::FileSizeGuard(long limit) {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ignored_ = sigaction(SIGXFSZ, &ignore, &saved_action_) == 0;
  active_ = ignored_;
  if (!ignored_) return;
  if (limit < 0) return;
  if (getrlimit(RLIMIT_FSIZE, &saved_limit_) != 0) {
    active_ = false;
    return;
  }
  struct rlimit lowered = saved_limit_;
  lowered.rlim_cur = static_cast<rlim_t>(limit);
  limited_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  active_ = limited_;
}

FileSizeGuard::~FileSizeGuard() {
  if (limited_) setrlimit(RLIMIT_FSIZE, &saved_limit_);
  if (ignored_) sigaction(SIGXFSZ, &saved_action_, nullptr);
}

namespace {

std::string xref_entry(long offset) {
  char line[32];
  std::snprintf(line, sizeof line, "%010ld 00000 n \n", offset);
  return line;
}

}  // namespace

std::string pdf_build(const PdfObjects& objects, const std::string& trailer_keys) {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  long highest = objects.empty() ? 0 : objects.rbegin()->first;
  std::vector<long> offsets(static_cast<size_t>(highest) + 1, -1);
  for (const auto& [number, body] : objects) {
    offsets[static_cast<size_t>(number)] = static_cast<long>(pdf.size());
    pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  long xref = static_cast<long>(pdf.size());
  pdf += "xref\n0 " + std::to_string(highest + 1) + "\n0000000000 65535 f \n";
  for (long number = 1; number <= highest; ++number) {
    long offset = offsets[static_cast<size_t>(number)];
    pdf += offset < 0 ? "0000000000 00001 f \n" : xref_entry(offset);
  }
  pdf += "trailer\n<< /Size " + std::to_string(highest + 1) + " " + trailer_keys + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string pdf_update(const std::string& pdf, const PdfObjects& objects, const std::string& trailer_keys) {
  std::string out = pdf;
  std::map<long, long> offsets;
  for (const auto& [number, body] : objects) {
    offsets[number] = static_cast<long>(out.size());
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  long xref = static_cast<long>(out.size());
  out += "xref\n";
  for (const auto& [number, offset] : offsets) out += std::to_string(number) + " 1\n" + xref_entry(offset);
  long size = 0;
  for (const auto& [number, offset] : offsets) size = std::max(size, number + 1);
  std::smatch old_size;
  std::regex size_key("/Size (\\d+)");
  std::string tail = pdf.substr(pdf.rfind("trailer"));
  if (std::regex_search(tail, old_size, size_key)) size = std::max(size, std::stol(old_size[1]));
  out += "trailer\n<< /Size " + std::to_string(size) + " " + trailer_keys + " /Prev " +
         std::to_string(startxref_of(pdf)) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

long startxref_of(const std::string& pdf) {
  size_t at = pdf.rfind("startxref");
  if (at == std::string::npos) return -1;
  return std::strtol(pdf.c_str() + at + 9, nullptr, 10);
}

PdfObjects two_page_objects() {
  std::string content = "BT /F7 24 Tf 20 20 Td (Old) Tj ET q 50 0 0 50 100 100 cm /I3 Do Q";
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [4 0 R 9 0 R] /Count 2 >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R "
          "/Resources << /Font << /F7 6 0 R >> /XObject << /I3 7 0 R >> >> >>"},
      {5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {7, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream"},
      {8, "<< /Font << /F2 6 0 R >> >>"},
      {9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 5 0 R /Resources 8 0 R >>"},
      {10, "<< /Title (Old) /Author <FEFF00C4006E006E0061> /Producer (old producer) >>"},
  };
}

bool ghostscript_pdf(const std::string& path, int pages) {
  std::string ps = "%!PS\n/Helvetica findfont 40 scalefont setfont\n";
  for (int page = 1; page <= pages; ++page)
    ps += "72 " + std::to_string(700 - 60 * page) + " moveto (Page " + std::to_string(page) +
          ") show 0.2 0.5 0.8 setrgbcolor 100 100 " + std::to_string(50 * page) + " 80 rectfill 0 setgray showpage\n";
  std::string ps_path = path + ".ps";
  file_write(ps_path, ps);
  int status = command_run("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + shell_quoted(path) + " " +
                           shell_quoted(ps_path));
  return status == 0 && std::filesystem::exists(path);
}

bool imagemagick_pdf(const std::string& path) {
  // Debian's ImageMagick policy forbids the coder named "PDF"; "EPDF" writes
  // the same kind of file.
  int status = command_run("convert -size 96x64 gradient:red-blue -fill yellow -draw 'circle 48,32 60,40' "
                           "-depth 8 EPDF:" + shell_quoted(path));
  return status == 0 && std::filesystem::exists(path);
}

bool library_pdf(const std::string& path, const std::vector<std::pair<float, float>>& sizes) {
  PdfDoc* doc = doc_create();
  if (!doc || doc_open_file(doc, path.c_str()) != 1) return false;
  info_set(doc, "Title", "Library file");
  for (const auto& [width, height] : sizes) {
    page_begin(doc, width, height);
    bookmark_add(doc, "page", 0, 0);
    page_end(doc);
  }
  doc_close(doc);
  bool failed = doc_failed(doc) != 0;
  doc_delete(doc);
  return !failed;
}

int pages_append(const std::string& path, int mode, const std::vector<std::pair<float, float>>& sizes,
                 const std::map<std::string, std::string>& info) {
  PdfDoc* doc = doc_create();
  int opened = doc_open_append(doc, path.c_str(), mode);
  if (opened == 1) {
    for (const auto& [key, value] : info) info_set(doc, key.c_str(), value.c_str());
    for (const auto& [width, height] : sizes) {
      page_begin(doc, width, height);
      bookmark_add(doc, "new page", 0, 0);
      page_end(doc);
    }
    doc_close(doc);
    if (doc_failed(doc)) opened = 0;
  }
  doc_delete(doc);
  return opened;
}

std::vector<std::string> page_sizes(const std::string& path) {
  std::string output;
  if (command_run("pdfinfo -f 1 -l 100000 " + shell_quoted(path), &output) != 0) return {};
  std::vector<std::string> sizes;
  std::regex line("Page +\\d+ size: +([0-9.]+) x ([0-9.]+) pts");
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
    sizes.push_back((*it)[1].str() + "x" + (*it)[2].str());
  return sizes;
}

bool qpdf_clean(const std::string& path, std::string* output) {
  return command_run("qpdf --check " + shell_quoted(path), output) == 0 &&
         output->find("No syntax or stream encoding errors") != std::string::npos &&
         output->find("WARNING") == std::string::npos;
}

std::string info_field(const std::string& path, const std::string& field) {
  std::string output;
  command_run("pdfinfo " + shell_quoted(path), &output);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
    size_t value = line.find_first_not_of(' ', field.size() + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

std::string page_render(const std::string& path, int page) {
  std::string prefix = path + ".render";
  std::string n = std::to_string(page);
  command_run("pdftoppm -r 24 -singlefile -f " + n + " -l " + n + " " + shell_quoted(path) + " " + shell_quoted(prefix));
  std::string image = file_read(prefix + ".ppm");
  std::remove((prefix + ".ppm").c_str());
  return image;
}

std::string newest_object(const std::string& pdf, long number) {
  std::string header = "\n" + std::to_string(number) + " 0 obj";
  size_t at = pdf.rfind(header);
  if (at == std::string::npos) return "";
  size_t end = pdf.find("endobj", at);
  return pdf.substr(at + 1, end == std::string::npos ? std::string::npos : end + 6 - at - 1);
}

long key_number(const std::string& object, const std::string& key) {
  std::smatch match;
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
  std::regex reference("(\\d+)\\s+\\d+\\s+R");
  for (std::sregex_iterator it(array.begin(), array.end(), reference), end; it != end; ++it)
    kids.push_back(std::stol((*it)[1]));
  return kids;
}

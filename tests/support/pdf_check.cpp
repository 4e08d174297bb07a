/*
 * Checks PDFs by running qpdf and the poppler tools through run_program and parsing what they
 * print. pdf_info feeds pdf_info_field, which feeds pdf_page_count; pdf_page_sizes then asks
 * pdf_info again for the page range it learned. Rendering goes from pdftoppm's PNM on standard
 * output to pnm_parse. Any tool failure becomes an empty string, an empty vector or Pixmap, or -1,
 * never an exception.
 */
#include "tests/support/pdf_check.h"

#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/support/process.h"

namespace test_support {

std::string pdf_without_id_and_dates(const std::string& pdf) {
  // The ID is two hex strings of any length and becomes "/ID[]". A date string keeps only its
  // "(D:" and ")" around the digits and offset characters.
  static const std::regex id(R"(/ID\s*\[<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\])");
  static const std::regex date(R"(\(D:[0-9+\-Z']*\))");
  // The ID is replaced first and the dates second. The two patterns do not overlap, so the order
  // does not change the result.
  return std::regex_replace(std::regex_replace(pdf, id, "/ID[]"), date, "(D:)");
}

namespace {

// The arguments that hand a user password to a poppler program.
void add_password(std::vector<std::string>& args, const std::string& password) {
  // An empty password adds nothing, so the tool runs without -upw.
  if (!password.empty()) args.insert(args.end(), {"-upw", password});
}

void add_pages(std::vector<std::string>& args, int first_page, int last_page) {
  // Zero or a negative number leaves that end of the page range to the tool.
  if (first_page > 0) args.insert(args.end(), {"-f", std::to_string(first_page)});
  if (last_page > 0) args.insert(args.end(), {"-l", std::to_string(last_page)});
}

}  // namespace

bool qpdf_check(const std::string& path, std::string* report, const std::string& password) {
  std::vector<std::string> args = {"qpdf", "--check"};
  if (!password.empty()) args.push_back("--password=" + password);
  args.push_back(path);
  RunResult result = run_program(args);
  // All four conditions must hold: any output at all on standard error makes the check fail, even
  // when the exit code is 0.
  const bool clean = result.exit_code == 0 && result.err.empty() &&
                     result.out.find("No syntax or stream encoding errors") != std::string::npos &&
                     result.out.find("WARNING") == std::string::npos;
  if (report != nullptr) {
    *report = result.out + result.err;
    // The exit code is added to the report only when the check failed.
    if (!clean) *report += "\n(qpdf --check " + path + ": exit code " + std::to_string(result.exit_code) + ")";
  }
  return clean;
}

std::string pdf_info(const std::string& path, const std::string& password, int first_page, int last_page) {
  std::vector<std::string> args = {"pdfinfo"};
  add_pages(args, first_page, last_page);
  add_password(args, password);
  args.push_back(path);
  RunResult result = run_program(args);
  return result.exit_code == 0 ? result.out : std::string();
}

std::string pdf_info_field(const std::string& path, const std::string& field, const std::string& password) {
  std::istringstream lines(pdf_info(path, password));
  std::string line;
  while (std::getline(lines, line)) {
    // Matches the exact prefix "Field:", so asking for "Pages" does not match a line "PagesX:".
    if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
    // pdfinfo pads the values into a column. Blanks after the colon are skipped, so "Pages:
    // 3" gives "3".
    size_t value = line.find_first_not_of(' ', field.size() + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

int pdf_page_count(const std::string& path, const std::string& password) {
  const std::string pages = pdf_info_field(path, "Pages", password);
  if (pages.empty()) return -1;
  // A value that is not a number gives 0 from atoi.
  return std::atoi(pages.c_str());
}

std::vector<PageSize> pdf_page_sizes(const std::string& path, const std::string& password) {
  const int count = pdf_page_count(path, password);
  // An unreadable file (-1) or one with no pages gives an empty list, without a second pdfinfo
  // run.
  if (count <= 0) return {};
  // Giving both -f and -l makes pdfinfo print a "Page N size" line for every page in that range.
  const std::string info = pdf_info(path, password, 1, count);
  std::vector<PageSize> sizes;
  // "Page    1 size: 595.276 x 841.89 pts" gives width 595.276, height 841.89 and text
  // "595.276x841.89". Lines are matched in pdfinfo's order, which is page order.
  std::regex line("Page +\\d+ size: +([0-9.]+) x ([0-9.]+) pts");
  for (std::sregex_iterator it(info.begin(), info.end(), line), end; it != end; ++it) {
    PageSize size;
    size.width = std::strtod((*it)[1].str().c_str(), nullptr);
    size.height = std::strtod((*it)[2].str().c_str(), nullptr);
    size.text = (*it)[1].str() + "x" + (*it)[2].str();
    sizes.push_back(size);
  }
  return sizes;
}

std::string pdf_text(const std::string& path, const std::string& password, int first_page, int last_page) {
  std::vector<std::string> args = {"pdftotext", "-q", "-enc", "UTF-8"};
  add_pages(args, first_page, last_page);
  add_password(args, password);
  // "-" as the output file sends the text to standard output, where run_program collects it.
  args.insert(args.end(), {path, "-"});
  RunResult result = run_program(args);
  return result.exit_code == 0 ? result.out : std::string();
}

std::string pdf_render_pnm(const std::string& path, int page, const RenderOptions& options) {
  // -singlefile writes a single image with no page-number suffix. Together with page used as both
  // -f and -l, this renders only the requested page.
  std::vector<std::string> args = {"pdftoppm", "-q", "-r", std::to_string(options.dpi), "-singlefile"};
  if (options.grey) args.push_back("-gray");
  add_pages(args, page, page);
  add_password(args, options.password);
  args.push_back(path);  // no output prefix: the image goes to standard output
  RunResult result = run_program(args);
  return result.exit_code == 0 ? result.out : std::string();
}

Pixmap pdf_render_page(const std::string& path, int page, const RenderOptions& options) {
  return pnm_parse(pdf_render_pnm(path, page, options));
}

Pixmap pnm_parse(const std::string& bytes) {
  Pixmap image;
  // Only binary greymap (P5) and pixmap (P6) are accepted. Anything else, including ASCII PNM,
  // gives an empty Pixmap.
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return image;
  const int channels = bytes[1] == '6' ? 3 : 1;
  // Three numbers (width, height, maximum) after the magic, with comments.
  long numbers[3] = {0, 0, 0};
  size_t at = 2;
  // Reads width, height and maximum in turn. Before each number it skips white space and any '#'
  // comment up to the end of its line.
  for (long& number : numbers) {
    for (;;) {
      while (at < bytes.size() && isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      if (at < bytes.size() && bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
        continue;
      }
      break;
    }
    size_t digits = at;
    // At most nine digits are read per number, which keeps the value far below the range of long.
    while (at < bytes.size() && isdigit(static_cast<unsigned char>(bytes[at])) && at - digits < 9)
      number = number * 10 + (bytes[at++] - '0');
    // A field with no digits makes the whole header invalid.
    if (at == digits) return image;
  }
  // Only 8-bit samples (maximum 255) and positive sizes are accepted; a header ending with the
  // data also fails.
  if (at >= bytes.size() || numbers[2] != 255 || numbers[0] <= 0 || numbers[1] <= 0) return image;
  ++at;  // the single blank after the maximum
  // For example, a 4x3 P6 image needs 4*3*3 = 36 bytes of pixels.
  const size_t size = static_cast<size_t>(numbers[0]) * static_cast<size_t>(numbers[1]) * channels;
  // Truncated data gives an empty Pixmap, while extra bytes after the image are ignored.
  if (bytes.size() - at < size) return image;
  image.width = static_cast<int>(numbers[0]);
  image.height = static_cast<int>(numbers[1]);
  image.channels = channels;
  image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return image;
}

}  // namespace test_support

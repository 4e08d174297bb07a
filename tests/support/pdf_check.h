// Looks at PDF files with real readers: qpdf's check, pdfinfo's page count,
// page sizes and fields, pdftotext's text, and pages rendered by pdftoppm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The document with its /ID and its dates blanked, for comparing the
// output of two runs byte for byte.
std::string pdf_without_id_and_dates(const std::string& pdf);

// "qpdf --check" passes without errors or warnings (and nothing on its
// standard error); report gets qpdf's words (and the exit code when it
// failed).
bool qpdf_check(const std::string& path, std::string* report = nullptr, const std::string& password = "");

// The whole pdfinfo report ("" when pdfinfo failed); with last_page > 0 it
// lists the sizes of pages first_page to last_page.
std::string pdf_info(const std::string& path, const std::string& password = "", int first_page = 0, int last_page = 0);
// pdfinfo's value of a field such as "Title" ("" when absent).
std::string pdf_info_field(const std::string& path, const std::string& field, const std::string& password = "");
// The number of pages pdfinfo reads; -1 when it cannot read the file.
int pdf_page_count(const std::string& path, const std::string& password = "");

struct PageSize {
  double width = 0;
  double height = 0;
  std::string text;  // "WxH" as pdfinfo writes the numbers
};
// The size of every page in points, in page order; empty when unreadable.
std::vector<PageSize> pdf_page_sizes(const std::string& path, const std::string& password = "");

// The text pdftotext extracts (UTF-8); pages first to last when given; ""
// when it fails.
std::string pdf_text(const std::string& path, const std::string& password = "", int first_page = 0, int last_page = 0);

// A rendered page: grey (1 channel) or RGB (3), top row first.
struct Pixmap {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
  bool empty() const { return pixels.empty(); }
  const uint8_t* at(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                   static_cast<size_t>(channels)];
  }
};

struct RenderOptions {
  int dpi = 24;
  bool grey = false;
  std::string password;
};
// Page (1-based) rendered by pdftoppm, as the PPM/PGM file bytes ("" on
// failure) or as pixels (empty on failure).
std::string pdf_render_pnm(const std::string& path, int page, const RenderOptions& options = {});
Pixmap pdf_render_page(const std::string& path, int page, const RenderOptions& options = {});
// The pixels of binary PPM (P6) or PGM (P5) bytes with 8-bit samples.
Pixmap pnm_parse(const std::string& bytes);

}  // namespace test_support

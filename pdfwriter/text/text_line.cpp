// Lines of words laid over a page image (the OCR text layer): each word over
// its box, and the line written so that readers extract it as it reads.
// Readers find word boundaries in the characters they get and in the gaps
// between strings: a string that ends short of the next one reads as a
// space, one that ends where the next begins does not.

#include <cstring>
#include <string>
#include <vector>

#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/text/cid_codes.h"
#include "pdfwriter/text/font.h"
#include "pdfwriter/text/text.h"

namespace {

constexpr uint32_t TEXT_SCOPES = PDF_SCOPE_PAGE | PDF_SCOPE_PATTERN | PDF_SCOPE_TEMPLATE;

// A gap between two words of a CID font line wider than this many ems
// separates columns rather than words: the line is broken there.
constexpr float CID_COLUMN_GAP_EMS = 2;

// The gap between two Latin words in a CID font line, in ems.
constexpr float CID_WORD_GAP_EMS = 0.5f;

bool printable_ascii(unsigned char byte) { return byte > 0x20 && byte < 0x7F; }

// The single-byte code (a printable ASCII character) that the text begins
// or ends with under the CMap, or 0 when it begins or ends otherwise.
unsigned char cid_first_ascii(const char* cmap, const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (text.empty() || cid_code_length(cmap, bytes, text.size()) != 1) return 0;
  return printable_ascii(bytes[0]) ? bytes[0] : 0;
}

unsigned char cid_last_ascii(const char* cmap, const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t last = 0;
  size_t last_length = 0;
  for (size_t i = 0; i < text.size(); i += last_length) {
    last = i;
    last_length = cid_code_length(cmap, bytes + i, text.size() - i);
  }
  if (last_length != 1) return 0;
  return printable_ascii(bytes[last]) ? bytes[last] : 0;
}

// Standard fonts: every word but the last with a space, stretched together
// up to the start of the next word, so that the space fills the gap and no
// reader sees a second one.
void words_show(PdfDoc* doc, const PdfTextWord* words, size_t count, float y) {
  for (size_t i = 0; i < count; ++i) {
    const PdfTextWord& word = words[i];
    if (!word.text || !*word.text) continue;
    std::string run = word.text;
    const bool last = i + 1 == count;
    const PdfTextWord* next = last ? nullptr : &words[i + 1];
    const bool spaced = next && next->text && *next->text && *next->text != ' ' && run.back() != ' ';
    if (spaced) run += ' ';
    const float span = next ? next->x - word.x : 0;
    if (spaced && span > 0)
      text_fit_width(doc, run.c_str(), span);
    else if (word.width > 0)
      text_fit_width(doc, word.text, word.width);
    text_show(doc, run.c_str(), run.size(), word.x, y);
  }
}

// CID fonts: the words of a stretch of the line as one string from the
// first word's left edge to the last word's right edge. Chinese is written
// without spaces; between two Latin words a gap of half an em reads as one.
void cid_words_show(PdfDoc* doc, const PdfFont& font, const PdfTextWord* words, size_t count, float y) {
  std::string run;
  std::vector<size_t> breaks;
  bool latin_end = false;
  for (size_t i = 0; i < count; ++i) {
    if (!words[i].text || !*words[i].text) continue;
    const std::string text = words[i].text;
    if (latin_end && cid_first_ascii(font.scheme, text)) breaks.push_back(run.size());
    latin_end = cid_last_ascii(font.scheme, text) != 0;
    run += cid_text_widen(font, text);
  }
  if (run.empty()) return;
  const PdfTextWord& first = words[0];
  const PdfTextWord& last = words[count - 1];
  const float span = last.x + last.width - first.x;
  const PdfTextState& state = doc->gstate[doc->gstate_level].text;
  if (last.width > 0 && span > 0) {
    const float ems = cid_text_ems(font, run.data(), run.size()) + static_cast<float>(breaks.size()) * CID_WORD_GAP_EMS;
    text_scale_to(doc, ems * state.font_size, span);
  }
  text_show_gapped(doc, run.data(), run.size(), breaks.data(), breaks.size(), CID_WORD_GAP_EMS * 1000, first.x, y);
}

}  // namespace

void text_line_show(PdfDoc* doc, const PdfTextWord* words, size_t count, float y) {
  if (!doc_check(doc, TEXT_SCOPES, "text_line_show")) return;
  if (!words || count == 0) return;
  const PdfTextState& state = doc->gstate[doc->gstate_level].text;
  const PdfFont* font = font_get(doc, state.font);
  if (!font) {
    error_report(doc, PDF_ERR_SCOPE, "text_line_show: no font selected");
    return;
  }
  if (font->kind != PDF_FONT_CID) {
    words_show(doc, words, count, y);
    return;
  }
  const float column_gap = CID_COLUMN_GAP_EMS * state.font_size;
  size_t start = 0;
  for (size_t i = 1; i <= count; ++i) {
    const bool gap =
        i < count && words[i - 1].width > 0 && words[i].x - (words[i - 1].x + words[i - 1].width) > column_gap;
    if (i < count && !gap) continue;
    cid_words_show(doc, *font, words + start, i - start, y);
    start = i;
  }
}

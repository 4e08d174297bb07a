// Text output: font selection, rendering mode, strings at absolute positions
// and the text-object bracketing ("BT" ... "ET") of the page content.

#include <cstring>

#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/text/cid_codes.h"
#include "pdfwriter/text/font.h"
#include "pdfwriter/text/text.h"

namespace {

constexpr uint32_t TEXT_SCOPES = PDF_SCOPE_PAGE | PDF_SCOPE_PATTERN | PDF_SCOPE_TEMPLATE;

// Text state of the current graphics-state level; changes through it affect only that level.
PdfTextState* text_state(PdfDoc* doc) { return &doc->gstate[doc->gstate_level].text; }

// Text is written into the content of a page; outside one it would land
// between the document's objects and break the file.
bool text_allowed(const PdfDoc* doc) { return (doc->scope[doc->scope_top] & TEXT_SCOPES) != 0; }

}  // namespace

void text_state_reset(PdfDoc* doc) {
  text_state_clear(text_state(doc));
  // Cleared so TL, Tw and Tc are written again before the next string.
  doc->text_params_written = 0;
}

void text_begin(PdfDoc* doc, int with_matrix) {
  // BT is written only outside a text object, and the content stream is opened first if none is
  // open.
  if (doc->content_state != PDF_CONTENT_TEXT) {
    if (doc->content_state == PDF_CONTENT_NONE) content_begin(doc);
    doc->procset |= PDF_PROCSET_TEXT;
    doc->content_state = PDF_CONTENT_TEXT;
    doc->text_params_written = 0;
    out_puts(doc, "BT\n");
    // BT sets the text matrix to the identity, so the tracked current point starts again at the
    // origin.
    doc->gstate[doc->gstate_level].current_x = 0;
    doc->gstate[doc->gstate_level].current_y = 0;
  }
  // Tm sets the absolute position from the stored matrix instead of moving relative to the last
  // string.
  if (with_matrix) {
    const float* m = text_state(doc)->text_matrix;
    out_printf(doc, "%f %f %f %f %f %f Tm\n", m[0], m[1], m[2], m[3], m[4], m[5]);
  }
}

void text_end(PdfDoc* doc) { content_text_end(doc); }

float text_width(PdfDoc* doc, const char* text, size_t length, int font_number, float size) {
  const PdfFont* font = font_get(doc, font_number);
  // CID fonts and null text measure 0, so text_show moves a CID string's end only by its gaps.
  if (!font || !text || font->kind == PDF_FONT_CID) return 0;
  const PdfTextState* state = text_state(doc);
  float width = 0;
  // Each byte adds width / 1000 * size plus char spacing, and a space byte adds word spacing; the
  // sum is scaled by matrix a and horizontal scaling. Width 500 at size 12 with no spacing and
  // both factors 1 gives 6.
  for (size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    width += static_cast<float>(font->widths[byte]) * size * 0.001f + state->char_spacing;
    if (byte == 32) width += state->word_spacing;
  }
  return width * state->text_matrix[0] * state->horiz_scaling;
}

void font_set(PdfDoc* doc, int font, float size) {
  if (!doc_check(doc, TEXT_SCOPES, "font_set")) return;
  if (font < 0 || font >= doc->fonts.count) {
    error_report(doc, PDF_ERR_ARGUMENT, "%d", font);
    return;
  }
  // A zero size is only reported; the font is still selected.
  if (size == 0) error_report(doc, PDF_ERR_ARGUMENT, "font_set: font size 0");
  // Outside page content the call ends here: the font is neither marked used nor selected.
  if (!text_allowed(doc)) return;

  // Marked for fonts_write_resources, which lists the fonts used on the page.
  doc->fonts.fonts[font].used_on_page = 1;
  PdfTextState* state = text_state(doc);
  state->font_size = size;
  state->font = font;
  text_begin(doc, 0);
  out_printf(doc, "/F%d %f Tf\n", font + doc->font_name_offset, size);
  // Leading follows the font size; clearing the flag writes the new TL before the next string.
  if (state->leading != size) {
    state->leading = size;
    doc->text_params_written = 0;
  }
}

void text_set_rendering(PdfDoc* doc, int mode) {
  if (!doc_valid(doc)) return;
  // Only the eight PDF rendering modes 0 to 7 are accepted; others are warned about and ignored.
  if (mode < 0 || mode > 7) {
    error_report(doc, PDF_ERR_WARNING, " %d", mode);
    return;
  }
  if (!text_allowed(doc)) {
    error_report(doc, PDF_ERR_SCOPE, "%s %s", "text_set_rendering", scope_name(doc));
    return;
  }
  PdfTextState* state = text_state(doc);
  // Tr is written only on a change.
  if (mode == state->rendering) return;
  text_begin(doc, 0);
  out_printf(doc, "%d Tr\n", mode);
  state->rendering = mode;
}

void text_show(PdfDoc* doc, const char* text, size_t length, float x, float y) {
  text_show_gapped(doc, text, length, nullptr, 0, 0, x, y);
}

void text_show_gapped(PdfDoc* doc, const char* text, size_t length, const size_t* breaks, size_t break_count, float gap,
                      float x, float y) {
  if (!doc_check(doc, TEXT_SCOPES, "text_show")) return;
  if (!text_allowed(doc)) return;
  PdfTextState* state = text_state(doc);
  // A null text only moves the position, with no output.
  if (!text) {
    state->text_matrix[4] = state->line_matrix[4] = x;
    state->text_matrix[5] = state->line_matrix[5] = y;
    return;
  }
  // Length 0 means up to the zero byte; an empty string writes nothing.
  if (length == 0) length = std::strlen(text);
  if (length == 0) return;
  if (state->font < 0 || state->font >= doc->fonts.count) {
    error_report(doc, PDF_ERR_SCOPE, "text_show: no font set");
    return;
  }

  // Both matrices get the new origin, and text_begin(doc, 1) writes it out as Tm.
  state->text_matrix[4] = state->line_matrix[4] = x;
  state->text_matrix[5] = state->line_matrix[5] = y;
  text_begin(doc, 1);
  // Leading and spacing are written once per text object or after a state reset.
  if (!doc->text_params_written) {
    out_printf(doc, "%f TL\n", state->leading);
    if (state->word_spacing != 0) out_printf(doc, "%f Tw\n", state->word_spacing);
    if (state->char_spacing != 0) out_printf(doc, "%f Tc\n", state->char_spacing);
    doc->text_params_written = 1;
  }
  // Breaks that are out of order or outside the text are left out.
  size_t written = 0;
  size_t gaps = 0;
  // With any breaks given, a TJ array is written even if every break is skipped.
  if (break_count > 0) out_puts(doc, "[");
  for (size_t i = 0; i < break_count; ++i) {
    // Length 10 with breaks {3, 3, 7, 12} writes [(0..3) -gap (3..7) -gap (7..10)]TJ: the repeated
    // 3 and the 12 are skipped, and gaps ends at 2. The negative number moves the next glyph
    // right.
    if (breaks[i] <= written || breaks[i] >= length) continue;
    literal_write(doc, text + written, breaks[i] - written);
    out_printf(doc, "%f", static_cast<double>(-gap));
    written = breaks[i];
    ++gaps;
  }
  literal_write(doc, text + written, length - written);
  out_puts(doc, break_count > 0 ? "]TJ\n" : "Tj\n");
  cid_codes_note(doc, &doc->fonts.fonts[state->font], text, length);
  // Modes 4 to 7 add the text to the clipping path, so the text object is closed after each
  // string.
  if (state->rendering >= 4) text_end(doc);  // clipping modes end the object
  state->text_matrix[4] += text_width(doc, text, length, state->font, state->font_size);
  // Each gap advances by gap thousandths of the scaled size: gap 500 at size 10 with matrix a and
  // scaling 1 adds 5 units.
  state->text_matrix[4] +=
      static_cast<float>(gaps) * gap * 0.001f * state->font_size * state->text_matrix[0] * state->horiz_scaling;
}

void text_show_at(PdfDoc* doc, const char* text, float x, float y) { text_show(doc, text, 0, x, y); }

void text_fit_width(PdfDoc* doc, const char* text, float width) {
  if (!doc_check(doc, TEXT_SCOPES, "text_fit_width")) return;
  if (!text_allowed(doc) || !text || !*text || !(width > 0)) return;
  PdfTextState* state = text_state(doc);
  const PdfFont* font = font_get(doc, state->font);
  if (!font) {
    error_report(doc, PDF_ERR_SCOPE, "text_fit_width: no font set");
    return;
  }
  const size_t length = std::strlen(text);
  float natural = 0;
  if (font->kind == PDF_FONT_CID) {
    natural = cid_text_ems(*font, text, length) * state->font_size;
  } else {
    const float scaling = state->horiz_scaling;
    // Scaling is set to 1 for the measurement, so the width is taken at 100 %, then restored.
    state->horiz_scaling = 1;
    natural = text_width(doc, text, length, state->font, state->font_size);
    state->horiz_scaling = scaling;
    // Divides out the matrix factor text_width applied, leaving the width in text space.
    if (state->text_matrix[0] != 0) natural /= state->text_matrix[0];
  }
  text_scale_to(doc, natural, width);
}

void text_scale_to(PdfDoc* doc, float natural, float width) {
  if (!(natural > 0) || !(width > 0)) return;
  PdfTextState* state = text_state(doc);
  // Kept within what viewers handle; written only when it changes.
  float percent = width / natural * 100;
  percent = percent < 1 ? 1 : percent > 1000 ? 1000 : percent;
  // Exact comparison with the stored factor; an equal result writes no Tz.
  if (percent / 100 == state->horiz_scaling) return;
  text_begin(doc, 0);
  out_printf(doc, "%f Tz\n", static_cast<double>(percent));
  state->horiz_scaling = percent / 100;
}

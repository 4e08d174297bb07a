// The graphics-state stack of the current page ("q" / "Q") and the current
// transformation matrix ("cm").
#include <cstring>

#include "pdfwriter/core/pdf_internal.h"

namespace {

// Graphics-state operators are accepted on a page, in a pattern or in a template.
constexpr uint32_t gstate_scopes = PDF_SCOPE_PAGE | PDF_SCOPE_PATTERN | PDF_SCOPE_TEMPLATE;
// Matrix entries in the order a b c d e f.
const float identity[6] = {1, 0, 0, 1, 0, 0};

// Drawing operators go into the open content part; after an image object was
// written in the middle of a page, a new part is opened first.
void content_ready(PdfDoc* doc) {
  content_begin(doc);
  content_text_end(doc);
}

}  // namespace

void text_state_clear(PdfTextState* text) {
  text->char_spacing = 0;
  text->word_spacing = 0;
  // Horizontal scaling is kept as a factor, 1 for normal width.
  text->horiz_scaling = 1;
  text->leading = 0;
  text->font = -1;
  text->font_size = 0;
  std::memcpy(text->text_matrix, identity, sizeof identity);
  text->rendering = 0;
  text->rise = 0;
  std::memcpy(text->line_matrix, identity, sizeof identity);
}

void gstate_reset(PdfDoc* doc) {
  doc->gstate_level = 0;
  PdfGState& state = doc->gstate[0];
  std::memset(&state, 0, sizeof state);
  std::memcpy(state.ctm, identity, sizeof identity);
  text_state_clear(&state.text);
  // The text parameters are marked as not yet written for the fresh state.
  doc->text_params_written = 0;
}

void gstate_save(PdfDoc* doc) {
  if (!doc_check(doc, gstate_scopes, "gstate_save")) return;
  // The top slot is never saved into; a refused save writes no "q", so "q" and "Q" stay balanced.
  if (doc->gstate_level >= PDF_GSTATE_LEVELS - 1) {
    error_report(doc, PDF_ERR_SCOPE, "%d", doc->gstate_level);
    return;
  }
  content_ready(doc);
  out_puts(doc, "q\n");
  doc->gstate_level += 1;
  // The new level starts as a copy of its parent, so a restore returns to the parent by lowering
  // the level.
  doc->gstate[doc->gstate_level] = doc->gstate[doc->gstate_level - 1];
}

void gstate_restore(PdfDoc* doc) {
  if (!doc_check(doc, gstate_scopes, "gstate_restore")) return;
  // A restore at level 0 is refused, so an unmatched "Q" is never written.
  if (doc->gstate_level <= 0) {
    error_report(doc, PDF_ERR_SCOPE, "%d", doc->gstate_level);
    return;
  }
  content_ready(doc);
  out_puts(doc, "Q\n");
  doc->gstate_level -= 1;
}

void coords_concat(PdfDoc* doc, const float m[6]) {
  // The identity matrix is checked before the scope, so it writes nothing and reports nothing in
  // any scope.
  if (m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0) return;
  if (!doc_check(doc, gstate_scopes, "coords_concat")) return;
  content_ready(doc);
  out_printf(doc, "%f %f %f %f %f %f cm\n", static_cast<double>(m[0]), static_cast<double>(m[1]),
             static_cast<double>(m[2]), static_cast<double>(m[3]), static_cast<double>(m[4]),
             static_cast<double>(m[5]));
  float* t = doc->gstate[doc->gstate_level].ctm;
  const float a = t[0], b = t[1], c = t[2], d = t[3], e = t[4], f = t[5];
  // The current matrix becomes m times the old one: translating by (10, 20) and then scaling by 2
  // gives 2 0 0 2 10 20.
  t[0] = m[0] * a + m[1] * c;
  t[1] = m[0] * b + m[1] * d;
  t[2] = m[2] * a + m[3] * c;
  t[3] = m[2] * b + m[3] * d;
  t[4] = m[4] * a + m[5] * c + e;
  t[5] = m[4] * b + m[5] * d + f;
}

void coords_scale(PdfDoc* doc, float sx, float sy) {
  if (!doc_check(doc, gstate_scopes, "coords_scale")) return;
  // A zero factor is reported but still applied.
  if (sx == 0 || sy == 0)
    error_report(doc, PDF_ERR_ARGUMENT, "%f %f", static_cast<double>(sx), static_cast<double>(sy));
  // A unit scale writes no operator.
  if (sx == 1 && sy == 1) return;
  const float matrix[6] = {sx, 0, 0, sy, 0, 0};
  coords_concat(doc, matrix);
}

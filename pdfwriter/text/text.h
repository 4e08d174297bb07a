// Text output inside the PDF writer: the text-object bracketing of the page
// content, strings at absolute positions, their widths and the text values of
// value_get. The public operations are declared in pdfwriter/pdfwriter.h.
#pragma once

#include <cstddef>

struct PdfDoc;

// Writes the bytes of text (length 0: up to the zero byte) at x, y in user
// space with the current font; a null text only moves the text position.
void text_show(PdfDoc* doc, const char* text, size_t length, float x, float y);

// text_show with a gap of gap thousandths of the text size (a "TJ" spacing)
// before each of the break_count byte offsets in breaks (ascending; each
// inside the text and at a code boundary): the words of a line that carry
// no space character but should read as separate words.
void text_show_gapped(PdfDoc* doc, const char* text, size_t length, const size_t* breaks, size_t break_count, float gap,
                      float x, float y);

// Sets the horizontal scaling (written as "Tz" when it changes) so that text
// natural units wide at 100 % becomes width units wide; kept within 1 ...
// 1000 %. Nothing for a natural width or width that is not positive.
void text_scale_to(PdfDoc* doc, float natural, float width);

// Opens a text object ("BT") unless one is open; with with_matrix set, writes
// the text matrix ("Tm") as well.
void text_begin(PdfDoc* doc, int with_matrix);

// Closes an open text object ("ET").
void text_end(PdfDoc* doc);

// Sets the text state of the current graphics-state level to its reset
// values and clears the text-parameters-written flag.
void text_state_reset(PdfDoc* doc);

// Width of the bytes along the baseline in user-space units with the given
// font and size and the current text state; 0 for CID fonts.
float text_width(PdfDoc* doc, const char* text, size_t length, int font, float size);

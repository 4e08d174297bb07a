// The value_get keys served by the text state and the font metrics.

#include <cstring>

#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/text/font.h"
#include "pdfwriter/text/text.h"

// Returns false only for names it does not serve; for all others it writes a value and returns
// true, even for an unknown font.
bool text_value_get(PdfDoc* doc, const char* name, float modifier, float* value) {
    const PdfTextState& text = doc->gstate[doc->gstate_level].text;
    struct StateKey {
        const char* name;
        float result;
    };
    // Values are read from the current graphics-state level; horizscaling is given in percent, so
    // a factor of 1.2 reads 120.
    const StateKey keys[] = {
        {"textx", text.text_matrix[4]},
        {"texty", text.text_matrix[5]},
        {"font", static_cast<float>(text.font)},
        {"fontsize", text.font_size},
        {"leading", text.leading},
        {"textrise", text.rise},
        {"textrendering", static_cast<float>(text.rendering)},
        {"charspacing", text.char_spacing},
        {"wordspacing", text.word_spacing},
        {"horizscaling", text.horiz_scaling * 100},
    };
    for (const StateKey& key : keys) {
        if (std::strcmp(name, key.name) == 0) {
            *value = key.result;
            return true;
        }
    }

    const bool cap = std::strcmp(name, "capheight") == 0;
    const bool ascender = std::strcmp(name, "ascender") == 0;
    const bool descender = std::strcmp(name, "descender") == 0;
    if (!cap && !ascender && !descender) return false;

    // Font metrics: the modifier is the font number. An unknown font reads 0.
    int number = modifier > -1 && modifier < 2147483520.0f ? static_cast<int>(modifier) : -1;
    const PdfFont* font = font_get(doc, number);
    if (!font) {
        error_report(doc, PDF_ERR_ARGUMENT, "%d %s", number, name);
        *value = 0;
        return true;
    }
    int metric = cap ? font->cap_height : ascender ? font->ascender : font->descender;
    *value = static_cast<float>(metric) * 0.001f;
    return true;
}

// The codes of CID fonts and what they mean as Unicode: how the bytes of a
// string split into codes under a predefined CMap, the codes each font has
// shown, and the ToUnicode map written for them, so that readers extract and
// search the text instead of guessing from the character collection.
#pragma once

#include <cstddef>

struct PdfDoc;
struct PdfFont;

// Bytes of the code that starts at text under the CMap: two under the
// Unicode and Identity CMaps, otherwise one for a byte below 0x81 and two
// for a byte from 0x81 on (the lead byte of the multi-byte encodings). Never
// more than length; 0 only when length is 0.
size_t cid_code_length(const char* cmap, const unsigned char* text, size_t length);

// Number of codes in the bytes under the CMap.
size_t cid_code_count(const char* cmap, const char* text, size_t length);

// True when the codes of the CMap have a known Unicode meaning, so that a
// font using it gets a ToUnicode map.
bool cid_unicode_known(const char* cmap);

// Records the codes of the bytes as shown in the CID font, for its ToUnicode
// map. Nothing for a font whose CMap has no known Unicode meaning.
void cid_codes_note(PdfDoc* doc, PdfFont* font, const char* text, size_t length);

// True when the font gets a ToUnicode map: a CID font that has shown codes
// under a CMap of known Unicode meaning.
bool cid_to_unicode_wanted(const PdfFont& font);

// Writes the font's ToUnicode CMap stream as object number (named by its
// font dictionary), mapping each code it has shown.
void cid_to_unicode_write(PdfDoc* doc, long number, const PdfFont& font);

// Releases what cid_codes_note kept for the font.
void cid_codes_free(PdfDoc* doc, PdfFont* font);

// The codes of CID fonts under the predefined CMaps: how the bytes of a
// string split into codes, how wide their glyphs are, and what they mean as
// text. Readers extract and search the text of a CID font from these: the
// widths tell them where a glyph ends (a glyph that ends short of the next
// reads as a space), the ToUnicode map what the codes say.
#pragma once

#include <cstddef>
#include <string>

struct PdfDoc;
struct PdfFont;

// Bytes of the code that starts at text under the CMap: two under the
// Unicode and Identity CMaps, otherwise one for a byte below 0x81 and two
// for a byte from 0x81 on (the lead byte of the multi-byte encodings). Never
// more than length; 0 only when length is 0.
size_t cid_code_length(const char* cmap, const unsigned char* text, size_t length);

// Width of the bytes in the CID font in ems (thousandths of the text size
// / 1000): one for each code, a half for the codes of half-width glyphs.
float cid_text_ems(const PdfFont& font, const char* text, size_t length);

// The text with each printable ASCII character (a one-byte code) written as
// the full-width form of the CMap, where the font's ToUnicode map reads that
// form back as the ASCII character; the text unchanged otherwise. A reader
// that does not take the ToUnicode map for the one-byte codes does so for
// the two-byte codes.
std::string cid_text_widen(const PdfFont& font, const std::string& text);

// Records the codes of the bytes as shown in the CID font, for its ToUnicode
// map. Nothing for a font that gets none.
void cid_codes_note(PdfDoc* doc, PdfFont* font, const char* text, size_t length);

// True when the font gets a ToUnicode map: a CID font that has shown codes
// under a CMap that has one.
bool cid_to_unicode_wanted(const PdfFont& font);

// Writes the font's ToUnicode CMap stream as object number (named by its
// font dictionary), mapping each code it has shown.
void cid_to_unicode_write(PdfDoc* doc, long number, const PdfFont& font);

// Writes the "/W" entry of the font's descendant when some codes of its
// CMap select half-width glyphs; nothing otherwise.
void cid_widths_write(PdfDoc* doc, const PdfFont& font);

// Releases what cid_codes_note kept for the font.
void cid_codes_free(PdfDoc* doc, PdfFont* font);

// Fonts of a document: the font table behind the font numbers that font_find
// returns, the encoding table, and the writers of the page font resources and
// of the font objects at close.
#pragma once

#include "pdfwriter/text/font_data.h"

struct PdfDoc;

constexpr int PDF_FONTS_INITIAL = 16;
constexpr int PDF_ENCODING_SLOTS = 128;

// Font kinds.
enum { PDF_FONT_TYPE1 = 0, PDF_FONT_CID = 6 };

// Encoding index of a font record besides the slots of the encoding table.
enum { PDF_ENCODING_BUILTIN = -1, PDF_ENCODING_CID = -2 };

// One font of the document; the font number is its index in the table.
struct PdfFont {
  char* name;        // the name asked for (owned)
  int encoding;      // encoding slot, PDF_ENCODING_BUILTIN or PDF_ENCODING_CID
  int used_on_page;  // set by font_set, cleared when the page resources are written
  int embed;
  long object_number;   // font dictionary, allocated by font_find
  unsigned long flags;  // FontDescriptor flags
  int kind;             // PDF_FONT_TYPE1 or PDF_FONT_CID
  char* scheme;         // encoding scheme, or the CMap name of a CID font (owned)
  int collection;       // CID fonts: PDF_GB1 ... PDF_KOREA1
  float italic_angle;
  int fixed_pitch;
  float bbox[4];  // llx lly urx ury, thousandths of the text size
  int underline_position;
  int underline_thickness;
  int cap_height;
  int x_height;
  int ascender;
  int descender;
  int stem_v;
  int stem_h;
  int widths[256];  // advance widths in thousandths; all 0 for CID fonts
  // CID fonts: one bit per code shown, for the ToUnicode map (owned, made
  // by the first string shown; 8 KiB whatever the page count).
  unsigned char* codes_shown;
};

// The document's fonts and encodings (a field of PdfDoc).
struct PdfFontTable {
  PdfFont* fonts;
  int count;
  int capacity;
  const PdfEncodingData* encodings[PDF_ENCODING_SLOTS];  // slots 0 ... 2 built in
};

// Created at open, released at teardown.
void font_table_init(PdfDoc* doc);
void font_table_free(PdfDoc* doc);

// Page end: the "/Font" entry of the page resources for the fonts used on
// the page (nothing when none was used).
void fonts_write_resources(PdfDoc* doc);

// Document close: every font object of the table, used or not.
void fonts_write_all(PdfDoc* doc);

// The font with this number, or null when the number is out of range.
PdfFont* font_get(PdfDoc* doc, int font);

// Read-only font data of the PDF writer: the built-in encodings, the metrics
// of the fourteen standard fonts, the CID fonts and the CMaps they are used
// with. The standard-font and encoding tables are generated
// (pdfwriter/text/gen/make_font_data.py -> font_data.cpp).
#pragma once

enum { PDF_BUILTIN_ENCODINGS = 3, PDF_STANDARD_FONTS = 14, PDF_CID_FONTS = 13, PDF_CMAPS = 53 };

// One built-in encoding: the encoding-table name ("winansi"), the PDF base
// encoding name or null, and per code the Unicode value (0 when unassigned)
// and the glyph name (null when unassigned).
struct PdfEncodingData {
  const char* name;
  const char* base_name;
  unsigned short unicode[256];
  const char* glyphs[256];
};

// Metrics of one standard font. Widths are in thousandths of the text size.
// The twelve text fonts have encoding 0 (winansi) and a row of widths for
// each built-in encoding, indexed by its slot; "Symbol" and "ZapfDingbats"
// have encoding -1 and their widths in their own encoding in row 0.
struct PdfStandardFontData {
  const char* name;
  int encoding;
  unsigned long flags;
  const char* scheme;
  float italic_angle;
  int fixed_pitch;
  float bbox[4];
  int underline_position;
  int underline_thickness;
  int cap_height;
  int x_height;
  int ascender;
  int descender;
  int stem_v;
  int stem_h;
  short widths[PDF_BUILTIN_ENCODINGS][256];
};

// Character collections of the CID fonts.
enum { PDF_GB1 = 0, PDF_CNS1 = 1, PDF_JAPAN1 = 2, PDF_KOREA1 = 3, PDF_ANY_COLLECTION = -1 };

struct PdfCidFontData {
  const char* name;
  int collection;
  unsigned long flags;
  int ascender;
  int descender;
  int cap_height;
  int x_height;
  int stem_v;
  int stem_h;
  float bbox[4];
};

// A predefined CMap: its name, its collection (PDF_ANY_COLLECTION for the
// Identity CMaps) and the lowest PDF level it belongs to (12, 13 or 14).
struct PdfCmapData {
  const char* name;
  int collection;
  int level;
};

struct PdfCollectionData {
  const char* ordering;
  int supplement;
};

extern const PdfEncodingData pdf_builtin_encodings[PDF_BUILTIN_ENCODINGS];
extern const PdfStandardFontData pdf_standard_fonts[PDF_STANDARD_FONTS];
extern const PdfCidFontData pdf_cid_fonts[PDF_CID_FONTS];
extern const PdfCmapData pdf_cmaps[PDF_CMAPS];
extern const PdfCollectionData pdf_collections[4];

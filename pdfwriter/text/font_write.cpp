// Font objects: the "/Font" entry of each page's resources and, at close, the
// font dictionaries, CID descendant fonts, font descriptors and encodings.

#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/text/cid_codes.h"
#include "pdfwriter/text/font.h"

namespace {

// FontDescriptor of a font; base_font is the name its font dictionary gives.
void font_descriptor_write(PdfDoc* doc, long number, const PdfFont& font, const char* base_font) {
  // Writes a whole indirect object under a number the caller reserved; /Flags is widened to long
  // to match %ld.
  obj_begin(doc, number);
  out_puts(doc, "<<");
  out_puts(doc, "/Type/FontDescriptor\n");
  out_printf(doc, "/Ascent %d\n", font.ascender);
  out_printf(doc, "/CapHeight %d\n", font.cap_height);
  out_printf(doc, "/Descent %d\n", font.descender);
  out_printf(doc, "/Flags %ld\n", static_cast<long>(font.flags));
  out_printf(doc, "/FontBBox[%d %d %d %d]\n", static_cast<int>(font.bbox[0]), static_cast<int>(font.bbox[1]),
             static_cast<int>(font.bbox[2]), static_cast<int>(font.bbox[3]));
  out_printf(doc, "/FontName/%s\n", base_font);
  out_printf(doc, "/ItalicAngle %d\n", static_cast<int>(font.italic_angle));
  out_printf(doc, "/StemV %d\n", font.stem_v);
  // StemH and XHeight are optional and left out when 0 or negative.
  if (font.stem_h > 0) out_printf(doc, "/StemH %d\n", font.stem_h);
  if (font.x_height > 0) out_printf(doc, "/XHeight %d\n", font.x_height);
  out_puts(doc, ">>\n");
  out_puts(doc, "endobj\n");
}

// An encoding without a PDF base encoding, spelled out as differences.
void encoding_object_write(PdfDoc* doc, long number, const PdfEncodingData& encoding) {
  obj_begin(doc, number);
  out_puts(doc, "<<");
  out_puts(doc, "/Type/Encoding\n");
  // The differences start at code 0 and name all 256 glyphs in code order; a missing name becomes
  // .notdef.
  out_puts(doc, "/Differences[0\n");
  for (int code = 0; code < 256; ++code) {
    const char* glyph = encoding.glyphs[code];
    out_printf(doc, "/%s\n", glyph ? glyph : ".notdef");
  }
  out_puts(doc, "]\n");
  out_puts(doc, ">>\n");
  out_puts(doc, "endobj\n");
}

void standard_font_write(PdfDoc* doc, const PdfFont& font) {
  const PdfEncodingData* encoding = nullptr;
  // An encoding number outside the slots, or an empty slot, leaves out /Encoding, so the font
  // keeps the encoding of its own program.
  if (font.encoding >= 0 && font.encoding < PDF_ENCODING_SLOTS) encoding = doc->fonts.encodings[font.encoding];
  long encoding_number = 0;

  obj_begin(doc, font.object_number);
  out_puts(doc, "<<");
  out_puts(doc, "/Type/Font\n");
  out_puts(doc, "/Subtype/Type1\n");
  if (encoding) {
    // Encodings with a PDF base name are named directly; any other gets a new object, written
    // after this one.
    if (encoding->base_name) {
      out_printf(doc, "/Encoding/%s\n", encoding->base_name);
    } else {
      encoding_number = obj_alloc(doc);
      out_printf(doc, "/Encoding %ld 0 R\n", encoding_number);
    }
  }
  out_printf(doc, "/BaseFont/%s\n", font.name);
  out_puts(doc, ">>\n");
  out_puts(doc, "endobj\n");
  // Written after the font's endobj, since objects cannot nest.
  if (encoding_number) encoding_object_write(doc, encoding_number, *encoding);
}

void cid_font_write(PdfDoc* doc, const PdfFont& font) {
  // font.collection indexes pdf_collections directly; cid_font_find takes it from the CID font
  // data.
  const PdfCollectionData& collection = pdf_collections[font.collection];

  obj_begin(doc, font.object_number);
  out_puts(doc, "<<");
  out_puts(doc, "/Type/Font\n");
  out_puts(doc, "/Subtype/Type0\n");
  // Joins font and CMap: a font "Abc" under CMap "Xyz-H" gives /BaseFont/Abc-Xyz-H.
  out_printf(doc, "/BaseFont/%s-%s\n", font.name, font.scheme);
  out_printf(doc, "/Encoding/%s\n", font.scheme);
  // The descendant, descriptor and ToUnicode numbers are reserved while the parent is written;
  // their objects follow each after the previous endobj.
  long descendant = obj_alloc(doc);
  out_printf(doc, "/DescendantFonts[%ld 0 R]\n", descendant);
  // The text of the codes shown, for extraction and search.
  long to_unicode = 0;
  if (cid_to_unicode_wanted(font)) {
    to_unicode = obj_alloc(doc);
    out_printf(doc, "/ToUnicode %ld 0 R\n", to_unicode);
  }
  out_puts(doc, ">>\n");
  out_puts(doc, "endobj\n");

  // Every glyph has the default width 1000 but the half-width ones.
  obj_begin(doc, descendant);
  out_puts(doc, "<<");
  out_puts(doc, "/Type/Font\n");
  out_puts(doc, "/Subtype/CIDFontType0\n");
  out_printf(doc, "/BaseFont/%s\n", font.name);
  long descriptor = obj_alloc(doc);
  out_printf(doc, "/FontDescriptor %ld 0 R\n", descriptor);
  cid_widths_write(doc, font);
  out_printf(doc, "/CIDSystemInfo<</Registry(Adobe)/Ordering(%s)/Supplement %d>>\n", collection.ordering,
             collection.supplement);
  out_puts(doc, ">>\n");
  out_puts(doc, "endobj\n");

  // The descriptor's FontName is the bare font name, the same as the descendant's BaseFont.
  font_descriptor_write(doc, descriptor, font, font.name);
  if (to_unicode) cid_to_unicode_write(doc, to_unicode, font);
}

}  // namespace

void fonts_write_resources(PdfDoc* doc) {
  PdfFontTable* table = &doc->fonts;
  bool any = false;
  // Stops at the first used font; with none, the page gets no /Font entry at all.
  for (int i = 0; i < table->count && !any; ++i) any = table->fonts[i].used_on_page != 0;
  if (!any) return;

  out_puts(doc, "/Font");
  out_puts(doc, "<<");
  for (int i = 0; i < table->count; ++i) {
    PdfFont& font = table->fonts[i];
    if (!font.used_on_page) continue;
    // The resource name is /F plus table index plus font_name_offset, the same formula font_set
    // writes in Tf, so the two must stay in step.
    out_printf(doc, "/F%d %ld 0 R\n", i + doc->font_name_offset, font.object_number);
    // Cleared so the next page lists only the fonts it selects itself.
    font.used_on_page = 0;
  }
  out_puts(doc, ">>\n");
}

void fonts_write_all(PdfDoc* doc) {
  PdfFontTable* table = &doc->fonts;
  for (int i = 0; i < table->count; ++i) {
    const PdfFont& font = table->fonts[i];
    // Each object number was reserved when the font was created; referenced objects are numbered
    // here as they are written.
    if (font.kind == PDF_FONT_CID)
      cid_font_write(doc, font);
    else
      standard_font_write(doc, font);
  }
}

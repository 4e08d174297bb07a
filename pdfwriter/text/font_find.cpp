// Font lookup: turns a font name and an encoding (or CMap) name into a font
// number of the document's font table.

#include <cstring>

#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/text/cid_codes.h"
#include "pdfwriter/text/font.h"

namespace {

// The scopes font_find accepts: the document level as well as the inside of a page, pattern or
// template.
constexpr uint32_t FONT_FIND_SCOPES = PDF_SCOPE_DOCUMENT | PDF_SCOPE_PAGE | PDF_SCOPE_PATTERN | PDF_SCOPE_TEMPLATE;

// Defaults of a record before a source fills it.
void font_defaults(PdfFont* font) {
  // Zeroing first leaves name and scheme null, which font_release checks before freeing, and gives
  // every field no source sets a defined 0.
  std::memset(font, 0, sizeof *font);
  // Fallback metrics, in thousandths of the font size as text_value_get reads them, for any field
  // the source leaves unset.
  font->encoding = PDF_ENCODING_BUILTIN;
  font->kind = PDF_FONT_TYPE1;
  font->ascender = 800;
  font->descender = -200;
  font->cap_height = 700;
  font->bbox[0] = -50;
  font->bbox[1] = -200;
  font->bbox[2] = 1000;
  font->bbox[3] = 900;
  font->underline_position = -100;
  font->underline_thickness = 50;
}

// Nulls name and scheme after freeing them, so a second release of the same record does not free
// those strings again.
void font_release(PdfDoc* doc, PdfFont* font) {
  if (font->name) doc_free(doc, font->name);
  if (font->scheme) doc_free(doc, font->scheme);
  cid_codes_free(doc, font);
  font->name = nullptr;
  font->scheme = nullptr;
}

// Makes room for one more record; false when the table cannot grow.
bool font_table_reserve(PdfDoc* doc) {
  PdfFontTable* table = &doc->fonts;
  // The first block is allocated here when font_table_init has not done it or its allocation
  // failed.
  if (!table->fonts) {
    table->fonts = static_cast<PdfFont*>(doc_zalloc(doc, PDF_FONTS_INITIAL * sizeof(PdfFont)));
    if (!table->fonts) return false;
    table->capacity = PDF_FONTS_INITIAL;
  }
  // A full table doubles: for example, a full table of capacity 8 grows to 16 records.
  if (table->count < table->capacity) return true;
  int capacity = table->capacity * 2;
  void* grown = doc_realloc(doc, table->fonts, static_cast<size_t>(capacity) * sizeof(PdfFont));
  // table->fonts is replaced only on success, so after a failure the existing records stay
  // reachable through it.
  if (!grown) return false;
  table->fonts = static_cast<PdfFont*>(grown);
  table->capacity = capacity;
  return true;
}

// The standard font record with this name and encoding. The text fonts are
// recorded under winansi; under the other built-in encodings they are the
// same fonts with their glyphs in that encoding's order.
const PdfStandardFontData* standard_font_lookup(const char* name, int encoding) {
  // Linear search over all standard font records; the loop returns at the first record that
  // matches under either rule below.
  for (const PdfStandardFontData& data : pdf_standard_fonts) {
    if (std::strcmp(data.name, name) != 0) continue;
    if (data.encoding == encoding) return &data;
    // A winansi record (encoding 0) also serves any other built-in encoding from 1 to
    // PDF_BUILTIN_ENCODINGS - 1, and wins even over an exact record placed after it; negative
    // slots and slots at or above PDF_BUILTIN_ENCODINGS match only exactly.
    if (data.encoding == 0 && encoding > 0 && encoding < PDF_BUILTIN_ENCODINGS) return &data;
  }
  return nullptr;
}

void standard_font_copy(PdfFont* font, const PdfStandardFontData& data, int encoding) {
  font->encoding = encoding;
  font->kind = PDF_FONT_TYPE1;
  font->flags = data.flags;
  font->italic_angle = data.italic_angle;
  font->fixed_pitch = data.fixed_pitch;
  for (int i = 0; i < 4; ++i) font->bbox[i] = data.bbox[i];
  font->underline_position = data.underline_position;
  font->underline_thickness = data.underline_thickness;
  font->cap_height = data.cap_height;
  font->x_height = data.x_height;
  font->ascender = data.ascender;
  font->descender = data.descender;
  font->stem_v = data.stem_v;
  font->stem_h = data.stem_h;
  // The width row is picked by the requested encoding, not the record's: encoding 3 served by a
  // winansi record reads data.widths[3], and a negative encoding reads row 0.
  const short* widths = data.widths[encoding > 0 ? encoding : 0];
  for (int code = 0; code < 256; ++code) font->widths[code] = widths[code];
}

// Exact, case-sensitive name match; the first hit wins.
const PdfCmapData* cmap_lookup(const char* name) {
  for (const PdfCmapData& cmap : pdf_cmaps)
    if (std::strcmp(cmap.name, name) == 0) return &cmap;
  return nullptr;
}

const PdfCidFontData* cid_font_lookup(const char* name) {
  for (const PdfCidFontData& data : pdf_cid_fonts)
    if (std::strcmp(data.name, name) == 0) return &data;
  return nullptr;
}

// A CID font under a CMap; -1 when the CMap or the font is unknown.
int cid_font_find(PdfDoc* doc, const char* fontname, const char* cmap_name) {
  PdfFontTable* table = &doc->fonts;
  // An existing CID record with the same font and CMap is returned, so repeated calls give the
  // same number and reserve no new object.
  for (int i = 0; i < table->count; ++i) {
    const PdfFont& font = table->fonts[i];
    if (font.kind == PDF_FONT_CID && std::strcmp(font.name, fontname) == 0 && std::strcmp(font.scheme, cmap_name) == 0)
      return i;
  }

  const PdfCmapData* cmap = cmap_lookup(cmap_name);
  if (!cmap) return -1;
  // The level is a version times ten, e.g. 13 prints "1.3"; a level above the document's
  // compatibility is only reported, and the font is still created.
  if (cmap->level > doc->compatibility)
    error_report(doc, PDF_ERR_SCOPE, "%s %d.%d", cmap_name, cmap->level / 10, cmap->level % 10);

  const PdfCidFontData* data = cid_font_lookup(fontname);
  if (!data) {
    error_report(doc, PDF_ERR_ARGUMENT, "%s", fontname);
    return -1;
  }
  // A collection mismatch is only reported and the font is created anyway; a CMap of
  // PDF_ANY_COLLECTION accepts any font.
  if (cmap->collection != PDF_ANY_COLLECTION && cmap->collection != data->collection)
    error_report(doc, PDF_ERR_ARGUMENT, "%s %s", cmap_name, fontname);

  if (!font_table_reserve(doc)) return -1;
  // The record is built in the first free slot, but count is raised only on success, so after a
  // failure return the slot stays unused and is overwritten next time.
  PdfFont* font = &table->fonts[table->count];
  font_defaults(font);
  font->kind = PDF_FONT_CID;
  font->encoding = PDF_ENCODING_CID;
  font->collection = data->collection;
  font->flags = data->flags;
  // CID fonts are marked fixed pitch whatever their flags say.
  font->fixed_pitch = 1;
  font->ascender = data->ascender;
  font->descender = data->descender;
  font->cap_height = data->cap_height;
  font->x_height = data->x_height;
  font->stem_v = data->stem_v;
  font->stem_h = data->stem_h;
  for (int i = 0; i < 4; ++i) font->bbox[i] = data->bbox[i];
  font->name = doc_strdup(doc, fontname);
  font->scheme = doc_strdup(doc, cmap_name);
  if (!font->name || !font->scheme) {
    font_release(doc, font);
    return -1;
  }
  // Only the object number is reserved now; fonts_write_all writes the object at close.
  font->object_number = obj_alloc(doc);
  // The index before the increment is the new font's number.
  return table->count++;
}

// Index of the encoding slot with this name, or -1.
int encoding_lookup(PdfDoc* doc, const char* name) {
  // Empty slots, those past the built-in encodings until filled, are skipped.
  for (int slot = 0; slot < PDF_ENCODING_SLOTS; ++slot) {
    const PdfEncodingData* encoding = doc->fonts.encodings[slot];
    if (encoding && std::strcmp(encoding->name, name) == 0) return slot;
  }
  return -1;
}

}  // namespace

void font_table_init(PdfDoc* doc) {
  PdfFontTable* table = &doc->fonts;
  // Releases any earlier table first, so a second init does not leave its records behind.
  font_table_free(doc);
  table->fonts = static_cast<PdfFont*>(doc_zalloc(doc, PDF_FONTS_INITIAL * sizeof(PdfFont)));
  // A capacity of 0 after a failed allocation makes font_table_reserve try the allocation again
  // later.
  table->capacity = table->fonts ? PDF_FONTS_INITIAL : 0;
  table->count = 0;
  for (int slot = 0; slot < PDF_ENCODING_SLOTS; ++slot)
    table->encodings[slot] = slot < PDF_BUILTIN_ENCODINGS ? &pdf_builtin_encodings[slot] : nullptr;
}

void font_table_free(PdfDoc* doc) {
  PdfFontTable* table = &doc->fonts;
  for (int i = 0; i < table->count; ++i) font_release(doc, &table->fonts[i]);
  if (table->fonts) doc_free(doc, table->fonts);
  table->fonts = nullptr;
  table->count = 0;
  table->capacity = 0;
}

PdfFont* font_get(PdfDoc* doc, int font) {
  // Null for a negative number or one not yet created. The pointer may not survive a later
  // font_find, since the table can be reallocated.
  if (font < 0 || font >= doc->fonts.count) return nullptr;
  return &doc->fonts.fonts[font];
}

int font_find(PdfDoc* doc, const char* fontname, const char* encoding, int embed) {
  if (!doc_check(doc, FONT_FIND_SCOPES, "font_find")) return -1;
  if (!fontname || !*fontname) {
    error_report(doc, PDF_ERR_ARGUMENT, "font_find: no font name");
    return -1;
  }
  if (!encoding || !*encoding) {
    error_report(doc, PDF_ERR_ARGUMENT, " %s ", fontname);
    return -1;
  }
  // Values other than 0 and 1 are only reported; further down any nonzero value counts as
  // embedding.
  if (embed != 0 && embed != 1) error_report(doc, PDF_ERR_ARGUMENT, " %d ", embed);

  // "builtin" keeps the font's own encoding, and "host" is read as "winansi".
  int slot = PDF_ENCODING_BUILTIN;
  if (std::strcmp(encoding, "builtin") != 0) {
    slot = encoding_lookup(doc, std::strcmp(encoding, "host") == 0 ? "winansi" : encoding);
    // A name that is no encoding is tried as a CMap; if that fails too, the encoding is reported
    // in addition to cid_font_find's own report.
    if (slot < 0) {
      int font = cid_font_find(doc, fontname, encoding);
      if (font < 0) error_report(doc, PDF_ERR_SCOPE, "%s", encoding);
      return font;
    }
  }

  PdfFontTable* table = &doc->fonts;
  // A record with the same name and encoding slot is reused.
  for (int i = 0; i < table->count; ++i) {
    const PdfFont& font = table->fonts[i];
    if (font.encoding == slot && std::strcmp(font.name, fontname) == 0) return i;
  }

  // Multiple-master instances ("...MM_...") are looked up by their base
  // name, the part up to and including "MM".
  char lookup_name[256];
  // For example "AbcMM_300_600" is looked up as "AbcMM" (offset 3 plus 2 bytes); a prefix that
  // would not fit the buffer with its terminator leaves the full name.
  const char* mm = std::strstr(fontname, "MM_");
  const char* name = fontname;
  if (mm && static_cast<size_t>(mm - fontname) + 2 < sizeof lookup_name) {
    size_t length = static_cast<size_t>(mm - fontname) + 2;
    std::memcpy(lookup_name, fontname, length);
    lookup_name[length] = '\0';
    name = lookup_name;
  }

  // Only the standard fonts are known: there are no font files to read.
  const PdfStandardFontData* data = standard_font_lookup(name, slot);
  if (!data) {
    error_report(doc, PDF_ERR_SCOPE, "%s", fontname);
    return -1;
  }
  // Any nonzero embed fails, even for a known standard font.
  if (embed) {
    // A standard font has no outline to embed.
    error_report(doc, PDF_ERR_SCOPE, "%s", fontname);
    return -1;
  }

  if (!font_table_reserve(doc)) return -1;
  PdfFont* font = &table->fonts[table->count];
  font_defaults(font);
  standard_font_copy(font, *data, slot);
  // The record keeps the full instance name while its metrics come from the base entry.
  font->name = doc_strdup(doc, fontname);
  font->scheme = doc_strdup(doc, data->scheme);
  if (!font->name || !font->scheme) {
    font_release(doc, font);
    return -1;
  }
  font->embed = 0;
  font->object_number = obj_alloc(doc);
  return table->count++;
}

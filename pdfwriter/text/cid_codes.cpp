// Codes, widths and ToUnicode maps of the CID fonts. The predefined CMaps
// only say which glyph of the character collection a code selects; readers
// take the text from the collection and the widths from the font, and both
// go wrong for the Latin letters of the Chinese CMaps: their one-byte codes
// select half-width glyphs that the font (default width 1000) calls full
// width, so readers see a gap after each letter, and some readers take the
// GB1 ones for full-width characters.
//
// Only the CMaps listed below get widths and a ToUnicode map; how each reader
// takes them has been checked. Readers that honour a ToUnicode map under a
// predefined CMap only for its two-byte codes exist, and under ETen-B5-H
// some drop the codes it maps altogether, so there the collection, which
// reads those codes right, is left to speak for itself.

#include "pdfwriter/text/cid_codes.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/text/font.h"

namespace {

constexpr size_t CODE_BITS_SIZE = 65536 / 8;  // one bit per one- or two-byte code
constexpr int BFCHAR_BLOCK = 100;             // entries a bfchar block may hold

// One range of a CMap's code space: bytes long, each byte between the
// corresponding bytes of low and high.
struct CodeRange {
  int bytes;
  unsigned low;
  unsigned high;
};

struct CmapCodes {
  const char* name;
  const char* charset;  // iconv name of the codes' character set; null: no ToUnicode map
  CodeRange ranges[2];  // the code space, as in the CMap
  // One-byte codes half_first ... half_last select the half-width glyphs
  // from CID half_cid on.
  unsigned half_first;
  unsigned half_last;
  int half_cid;
  // Two-byte code of the full-width "!"; the full-width forms of the
  // printable ASCII characters follow it in ASCII order. 0: none.
  unsigned full_width_first;
};

const CmapCodes kCmaps[] = {
    {"GBK-EUC-H", "GBK", {{1, 0x00, 0x80}, {2, 0x8140, 0xFEFE}}, 0x21, 0x7E, 814, 0xA3A1},
    {"ETen-B5-H", nullptr, {{1, 0x00, 0x80}, {2, 0xA140, 0xFEFE}}, 0x20, 0x7E, 13648, 0},
};

// Widths of the half-width Latin glyphs, in thousandths, by their ASCII
// codes: those of a proportional sans serif (Helvetica). The scanned letters
// they lie over are proportional, and readers that draw them with a
// proportional substitute would otherwise see each narrow letter end short
// of the next, which reads as a space.
int half_width(unsigned code) {
  static const PdfStandardFontData* helvetica = [] {
    for (const PdfStandardFontData& data : pdf_standard_fonts)
      if (std::strcmp(data.name, "Helvetica") == 0) return &data;
    return static_cast<const PdfStandardFontData*>(nullptr);
  }();
  return helvetica && code < 256 ? helvetica->widths[0][code] : 500;
}

const CmapCodes* cmap_codes(const char* cmap) {
  if (!cmap) return nullptr;
  for (const CmapCodes& entry : kCmaps)
    if (std::strcmp(cmap, entry.name) == 0) return &entry;
  return nullptr;
}

bool code_in_space(const CmapCodes& entry, unsigned code, int bytes) {
  for (const CodeRange& range : entry.ranges) {
    if (range.bytes != bytes) continue;
    bool inside = true;
    for (int i = 0; i < bytes && inside; ++i) {
      const int shift = 8 * (bytes - 1 - i);
      const unsigned byte = (code >> shift) & 0xFF;
      inside = byte >= ((range.low >> shift) & 0xFF) && byte <= ((range.high >> shift) & 0xFF);
    }
    if (inside) return true;
  }
  return false;
}

struct Converter {
  iconv_t cd;
  explicit Converter(const char* charset) : cd(iconv_open("UTF-16BE", charset)) {}
  ~Converter() {
    if (ok()) iconv_close(cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// The UTF-16BE text of one code, or "" when the character set has none or
// it is a control character (no text to extract).
std::string code_unicode(const CmapCodes& entry, Converter* converter, unsigned code, int bytes) {
  if (entry.full_width_first && code >= entry.full_width_first && code <= entry.full_width_first + 0x5D)
    return std::string{'\0', static_cast<char>(0x21 + code - entry.full_width_first)};
  char input[2];
  for (int i = 0; i < bytes; ++i) input[i] = static_cast<char>((code >> (8 * (bytes - 1 - i))) & 0xFF);
  char output[16];
  char* in = input;
  size_t in_left = static_cast<size_t>(bytes);
  char* out = output;
  size_t out_left = sizeof output;
  iconv(converter->cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter->cd, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) || in_left != 0)
    return std::string();
  std::string unicode(output, static_cast<size_t>(out - output));
  if (unicode.size() == 2 && unicode[0] == 0) {
    const unsigned char value = static_cast<unsigned char>(unicode[1]);
    if (value < 0x20 || value == 0x7F) return std::string();
  }
  return unicode;
}

struct MappedCode {
  unsigned code;
  int bytes;
  std::string unicode;  // UTF-16BE
};

// The codes the font has shown that its ToUnicode map can name, in order.
std::vector<MappedCode> codes_mapped(PdfDoc* doc, const CmapCodes& entry, const PdfFont& font) {
  std::vector<MappedCode> codes;
  Converter converter(entry.charset);
  if (!converter.ok()) {
    error_report(doc, PDF_ERR_SYSTEM, "%s", entry.charset);
    return codes;
  }
  for (unsigned code = 0; code < 65536; ++code) {
    if (!(font.codes_shown[code / 8] & (1u << (code % 8)))) continue;
    // Two-byte codes start with a lead byte from 0x81 on, so a value below
    // 0x100 is a one-byte code.
    const int bytes = code > 0xFF ? 2 : 1;
    if (!code_in_space(entry, code, bytes)) continue;
    std::string unicode = code_unicode(entry, &converter, code, bytes);
    if (!unicode.empty()) codes.push_back({code, bytes, std::move(unicode)});
  }
  return codes;
}

void hex_code_write(PdfDoc* doc, unsigned code, int bytes) {
  if (bytes == 1)
    out_printf(doc, "<%02X>", code);
  else
    out_printf(doc, "<%04X>", code);
}

}  // namespace

size_t cid_code_length(const char* cmap, const unsigned char* text, size_t length) {
  if (length == 0) return 0;
  const bool two_bytes = std::strncmp(cmap, "Uni", 3) == 0 || std::strncmp(cmap, "Identity", 8) == 0;
  const size_t bytes = two_bytes || text[0] >= 0x81 ? 2 : 1;
  return bytes < length ? bytes : length;
}

float cid_text_ems(const PdfFont& font, const char* text, size_t length) {
  const CmapCodes* entry = cmap_codes(font.scheme);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  float ems = 0;
  for (size_t i = 0; i < length;) {
    const size_t n = cid_code_length(font.scheme, bytes + i, length - i);
    const bool half = entry && n == 1 && bytes[i] >= entry->half_first && bytes[i] <= entry->half_last;
    ems += half ? static_cast<float>(half_width(bytes[i])) / 1000.0f : 1.0f;
    i += n;
  }
  return ems;
}

std::string cid_text_widen(const PdfFont& font, const std::string& text) {
  const CmapCodes* entry = cmap_codes(font.scheme);
  if (!entry || !entry->full_width_first || !entry->charset) return text;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string widened;
  for (size_t i = 0; i < text.size();) {
    const size_t n = cid_code_length(font.scheme, bytes + i, text.size() - i);
    if (n == 1 && bytes[i] > 0x20 && bytes[i] < 0x7F) {
      const unsigned code = entry->full_width_first + bytes[i] - 0x21;
      widened += static_cast<char>(code >> 8);
      widened += static_cast<char>(code & 0xFF);
    } else {
      widened.append(text, i, n);
    }
    i += n;
  }
  return widened;
}

void cid_codes_note(PdfDoc* doc, PdfFont* font, const char* text, size_t length) {
  const CmapCodes* entry = font->kind == PDF_FONT_CID ? cmap_codes(font->scheme) : nullptr;
  if (!entry || !entry->charset) return;
  if (!font->codes_shown) {
    font->codes_shown = static_cast<unsigned char*>(doc_zalloc(doc, CODE_BITS_SIZE));
    if (!font->codes_shown) {
      error_report(doc, PDF_ERR_MEMORY, "out of memory for the codes a font shows");
      return;
    }
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    const size_t n = cid_code_length(font->scheme, bytes + i, length - i);
    const unsigned code = n == 2 ? (bytes[i] << 8) | bytes[i + 1] : bytes[i];
    font->codes_shown[code / 8] |= static_cast<unsigned char>(1u << (code % 8));
    i += n;
  }
}

bool cid_to_unicode_wanted(const PdfFont& font) {
  const CmapCodes* entry = cmap_codes(font.scheme);
  return font.kind == PDF_FONT_CID && font.codes_shown && entry && entry->charset;
}

void cid_to_unicode_write(PdfDoc* doc, long number, const PdfFont& font) {
  const CmapCodes* entry = cmap_codes(font.scheme);
  if (!entry || !entry->charset || !font.codes_shown) return;
  const std::vector<MappedCode> codes = codes_mapped(doc, *entry, font);

  obj_begin(doc, number);
  const long length_number = obj_alloc(doc);
  out_printf(doc, "<</Length %ld 0 R\n", length_number);
  if (doc->compress_level) out_puts(doc, "/Filter/FlateDecode\n");
  out_puts(doc, ">>\nstream\n");
  stream_compress_begin(doc);
  const long start = out_tell(doc);
  out_puts(doc,
           "/CIDInit/ProcSet findresource begin\n"
           "12 dict begin\n"
           "begincmap\n"
           "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
           "/CMapName/Adobe-Identity-UCS def\n"
           "/CMapType 2 def\n");
  int ranges = 0;
  for (const CodeRange& range : entry->ranges) ranges += range.bytes > 0;
  out_printf(doc, "%d begincodespacerange\n", ranges);
  for (const CodeRange& range : entry->ranges) {
    if (range.bytes == 0) continue;
    hex_code_write(doc, range.low, range.bytes);
    hex_code_write(doc, range.high, range.bytes);
    out_puts(doc, "\n");
  }
  out_puts(doc, "endcodespacerange\n");
  for (size_t block = 0; block < codes.size(); block += BFCHAR_BLOCK) {
    const size_t end = std::min(codes.size(), block + BFCHAR_BLOCK);
    out_printf(doc, "%d beginbfchar\n", static_cast<int>(end - block));
    for (size_t i = block; i < end; ++i) {
      hex_code_write(doc, codes[i].code, codes[i].bytes);
      out_puts(doc, "<");
      for (char byte : codes[i].unicode)
        out_printf(doc, "%02X", static_cast<unsigned>(static_cast<unsigned char>(byte)));
      out_puts(doc, ">\n");
    }
    out_puts(doc, "endbfchar\n");
  }
  out_puts(doc,
           "endcmap\n"
           "CMapName currentdict/CMap defineresource pop\n"
           "end\n"
           "end\n");
  stream_compress_end(doc);
  const long length = out_tell(doc) - start;
  out_puts(doc, "endstream\nendobj\n");
  obj_begin(doc, length_number);
  out_printf(doc, "%ld\nendobj\n", length);
}

void cid_widths_write(PdfDoc* doc, const PdfFont& font) {
  const CmapCodes* entry = font.kind == PDF_FONT_CID ? cmap_codes(font.scheme) : nullptr;
  if (!entry || entry->half_cid <= 0) return;
  out_printf(doc, "/W[%d[", entry->half_cid);
  for (unsigned code = entry->half_first; code <= entry->half_last; ++code)
    out_printf(doc, code == entry->half_first ? "%d" : " %d", half_width(code));
  out_puts(doc, "]]\n");
}

void cid_codes_free(PdfDoc* doc, PdfFont* font) {
  if (font->codes_shown) doc_free(doc, font->codes_shown);
  font->codes_shown = nullptr;
}

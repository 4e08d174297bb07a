// ToUnicode maps of the CID fonts. The predefined CMaps only say which glyph
// of the character collection a code selects; without a ToUnicode map every
// reader guesses the text from the collection (and the single-byte codes of
// GBK-EUC select full-width forms), so the codes a font has shown are kept
// and mapped to Unicode through the character set of their CMap when the
// document is closed.

#include "pdfwriter/text/cid_unicode.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>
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

// A CMap whose codes are those of a character set that iconv converts, with
// its code space (as in the CMap itself).
struct CmapCharset {
  const char* prefix;  // the CMap name up to its writing mode ("-H", "-V")
  const char* charset;
  CodeRange ranges[2];
};

const CmapCharset kCharsets[] = {
    {"GBK-EUC-", "GBK", {{1, 0x00, 0x80}, {2, 0x8140, 0xFEFE}}},
    {"GB-EUC-", "GBK", {{1, 0x00, 0x80}, {2, 0xA1A1, 0xFEFE}}},
    {"ETen-B5-", "BIG5", {{1, 0x00, 0x80}, {2, 0xA140, 0xFEFE}}},
    {"ETenms-B5-", "CP950", {{1, 0x00, 0x80}, {2, 0xA140, 0xFEFE}}},
    {"HKscs-B5-", "BIG5-HKSCS", {{1, 0x00, 0x80}, {2, 0x8740, 0xFEFE}}},
    {"KSC-EUC-", "EUC-KR", {{1, 0x00, 0x80}, {2, 0xA1A1, 0xFEFE}}},
    {"KSCms-UHC-", "CP949", {{1, 0x00, 0x80}, {2, 0x8141, 0xFEFE}}},
    {"UniGB-UCS2-", "UCS-2BE", {{2, 0x0000, 0xFFFF}, {0, 0, 0}}},
    {"UniCNS-UCS2-", "UCS-2BE", {{2, 0x0000, 0xFFFF}, {0, 0, 0}}},
    {"UniJIS-UCS2-", "UCS-2BE", {{2, 0x0000, 0xFFFF}, {0, 0, 0}}},
    {"UniKS-UCS2-", "UCS-2BE", {{2, 0x0000, 0xFFFF}, {0, 0, 0}}},
};

const CmapCharset* cmap_charset(const char* cmap) {
  if (!cmap) return nullptr;
  for (const CmapCharset& entry : kCharsets) {
    const size_t prefix = std::strlen(entry.prefix);
    // The writing mode is the last letter; "UniJIS-UCS2-HW-H" is not UCS-2.
    if (std::strncmp(cmap, entry.prefix, prefix) == 0 && std::strlen(cmap) == prefix + 1) return &entry;
  }
  return nullptr;
}

bool code_in_space(const CmapCharset& entry, unsigned code, int bytes) {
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
std::string code_unicode(Converter* converter, unsigned code, int bytes) {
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

}  // namespace

size_t cid_code_length(const char* cmap, const unsigned char* text, size_t length) {
  if (length == 0) return 0;
  const bool two_bytes = std::strncmp(cmap, "Uni", 3) == 0 || std::strncmp(cmap, "Identity", 8) == 0;
  const size_t bytes = two_bytes || text[0] >= 0x81 ? 2 : 1;
  return bytes < length ? bytes : length;
}

size_t cid_code_count(const char* cmap, const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t count = 0;
  for (size_t i = 0; i < length; ++count) i += cid_code_length(cmap, bytes + i, length - i);
  return count;
}

bool cid_unicode_known(const char* cmap) {
  return cmap_charset(cmap) != nullptr;
}

void cid_codes_note(PdfDoc* doc, PdfFont* font, const char* text, size_t length) {
  if (font->kind != PDF_FONT_CID || !cmap_charset(font->scheme)) return;
  if (!font->codes_shown) {
    font->codes_shown = static_cast<unsigned char*>(doc_zalloc(doc, CODE_BITS_SIZE));
    if (!font->codes_shown) {
      error_report(doc, PDF_ERR_MEMORY, " ");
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
  return font.kind == PDF_FONT_CID && font.codes_shown && cmap_charset(font.scheme);
}

void cid_to_unicode_write(PdfDoc* doc, long number, const PdfFont& font) {
  const CmapCharset* entry = cmap_charset(font.scheme);
  std::vector<MappedCode> codes;
  if (entry && font.codes_shown) {
    Converter converter(entry->charset);
    if (!converter.ok()) error_report(doc, PDF_ERR_SYSTEM, "%s", entry->charset);
    const bool two_bytes_only = entry->ranges[0].bytes == 2;
    for (unsigned code = 0; converter.ok() && code < 65536; ++code) {
      if (!(font.codes_shown[code / 8] & (1u << (code % 8)))) continue;
      // Two-byte codes start with a lead byte from 0x81 on, so a value
      // below 0x100 is a one-byte code except under the UCS-2 CMaps.
      const int bytes = two_bytes_only || code > 0xFF ? 2 : 1;
      if (!code_in_space(*entry, code, bytes)) continue;
      std::string unicode = code_unicode(&converter, code, bytes);
      if (!unicode.empty()) codes.push_back({code, bytes, std::move(unicode)});
    }
  }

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
  for (const CodeRange& range : entry ? entry->ranges : kCharsets[0].ranges) ranges += range.bytes > 0;
  out_printf(doc, "%d begincodespacerange\n", ranges);
  for (const CodeRange& range : entry ? entry->ranges : kCharsets[0].ranges) {
    if (range.bytes == 1) out_printf(doc, "<%02X><%02X>\n", range.low, range.high);
    if (range.bytes == 2) out_printf(doc, "<%04X><%04X>\n", range.low, range.high);
  }
  out_puts(doc, "endcodespacerange\n");
  for (size_t block = 0; block < codes.size(); block += BFCHAR_BLOCK) {
    const size_t end = std::min(codes.size(), block + BFCHAR_BLOCK);
    out_printf(doc, "%d beginbfchar\n", static_cast<int>(end - block));
    for (size_t i = block; i < end; ++i) {
      const MappedCode& mapped = codes[i];
      if (mapped.bytes == 1)
        out_printf(doc, "<%02X><", mapped.code);
      else
        out_printf(doc, "<%04X><", mapped.code);
      for (char byte : mapped.unicode) out_printf(doc, "%02X", static_cast<unsigned char>(byte));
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

void cid_codes_free(PdfDoc* doc, PdfFont* font) {
  if (font->codes_shown) doc_free(doc, font->codes_shown);
  font->codes_shown = nullptr;
}

#include "tools/convert/source_format.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

// The leading bytes of a file.
struct Bytes {
  const unsigned char* p;
  std::size_t n;
  std::size_t size() const { return n; }
  unsigned char operator[](std::size_t i) const { return p[i]; }
};

// Whether `data` holds `text` at `offset`.
bool has_at(Bytes data, std::size_t offset, std::string_view text) {
  return data.n >= offset && data.n - offset >= text.size() &&
         std::memcmp(data.p + offset, text.data(), text.size()) == 0;
}

unsigned u16le(Bytes data, std::size_t offset) {
  return data.n >= 2 && offset <= data.n - 2 ? data[offset] | (data[offset + 1] << 8) : 0;
}

uint32_t u32le(Bytes data, std::size_t offset) {
  return data.n >= 4 && offset <= data.n - 4 ? uint32_t(u16le(data, offset)) | uint32_t(u16le(data, offset + 2)) << 16
                                             : 0;
}

// A Windows bitmap: "BM" and a known size of info header, or an OS/2 bitmap
// array ("BA").
bool is_bmp(Bytes d) {
  if (has_at(d, 0, "BA")) return true;
  if (!has_at(d, 0, "BM")) return false;
  const uint32_t header = u32le(d, 14);
  return header == 12 || header == 16 || header == 40 || header == 52 || header == 56 || header == 64 ||
         header == 108 || header == 124;
}

// ZSoft Paintbrush: the manufacturer byte 10, a known version, run-length
// coding (or none) and a usual number of bits per pixel and plane.
bool is_pcx(Bytes d) {
  if (d.size() < 128 || d[0] != 0x0A) return false;
  const unsigned version = d[1], encoding = d[2], bits = d[3];
  return (version == 0 || (version >= 2 && version <= 5)) && encoding <= 1 &&
         (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

// Portable anymap, bitmap, graymap, pixmap or arbitrary map: "P1" to "P7"
// and white space.
bool is_pnm(Bytes d) { return d.size() >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7' && std::isspace(d[2]); }

bool is_webp(Bytes d) { return has_at(d, 0, "RIFF") && has_at(d, 8, "WEBP"); }

// A signature and the coder that reads what carries it.
struct Signature {
  const char* coder;
  std::size_t offset;
  std::string_view bytes;
};

using namespace std::string_view_literals;

constexpr Signature kSignatures[] = {
    {"TIFF", 0, "II*\0"sv},
    {"TIFF", 0, "MM\0*"sv},
    {"TIFF", 0, "II+\0"sv},  // BigTIFF
    {"TIFF", 0, "MM\0+"sv},
    {"PNG", 0, "\x89PNG\r\n\x1a\n"sv},
    {"JPEG", 0, "\xFF\xD8\xFF"sv},
    {"GIF", 0, "GIF87a"sv},
    {"GIF", 0, "GIF89a"sv},
    {"DCX", 0, "\xB1\x68\xDE\x3A"sv},
    {"PSD", 0, "8BPS"sv},
    {"XBM", 0, "#define"sv},
    {"PCD", 2048, "PCD_IPI"sv},
    {"PCD", 0, "PCD_OPA"sv},
    {"PICT", 522, "\x00\x11\x02\xFF\x0C\x00"sv},  // version 2, after the 512-byte header
    {"PICT", 522, "\x11\x01"sv},                  // version 1
    {"SGI", 0, "\x01\xDA"sv},
    {"SUN", 0, "\x59\xA6\x6A\x95"sv},
    {"JP2", 0, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv},
    {"J2K", 0, "\xFF\x4F\xFF\x51"sv},
};

// Signatures of formats that are known and refused: metafiles (the engine
// draws them itself), PostScript and PDF, compressed vector drawings. Files
// that carry one are never decided by their extension.
constexpr Signature kRefused[] = {
    {"WMF", 0, "\xD7\xCD\xC6\x9A"sv},  // placeable metafile
    {"WMF", 0, "\x01\x00\x09\x00"sv}, {"WMF", 0, "\x02\x00\x09\x00"sv}, {"EMF", 40, " EMF"sv},
    {"EPS", 0, "\xC5\xD0\xD3\xC6"sv}, {"GZIP", 0, "\x1F\x8B"sv},  // SVGZ, WMZ and the like
};

// The first bytes are plain text (printable ASCII and line breaks, after an
// optional UTF-8 byte order mark): markup, scripts, pixel lists, PostScript,
// PDF, URLs. A raster format without a signature never looks like that.
bool looks_like_text(Bytes d) {
  const std::size_t start = has_at(d, 0, "\xEF\xBB\xBF"sv) ? 3 : 0;
  const std::size_t end = std::min<std::size_t>(d.n, start + 64);
  for (std::size_t i = start; i < end; ++i) {
    const unsigned char c = d[i];
    if (!(c >= 0x20 && c < 0x7F) && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// Truevision Targa has no signature; its header must at least make sense:
// a colour map type of 0 or 1, an image type ImageMagick reads, a usual pixel
// depth and a size.
bool tga_plausible(Bytes d) {
  if (d.size() < 18) return false;
  const unsigned map_type = d[1], image_type = d[2], depth = d[16];
  const bool known_type =
      image_type == 1 || image_type == 2 || image_type == 3 || image_type == 9 || image_type == 10 || image_type == 11;
  const bool known_depth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  return map_type <= 1 && known_type && known_depth && u16le(d, 12) > 0 && u16le(d, 14) > 0;
}

bool extension_in(const std::string& ext, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* e) { return ext == e; });
}

}  // namespace

std::string file_extension_lower(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string source_format_decide(const std::string& path, const unsigned char* data, std::size_t size) {
  if (data == nullptr || size == 0) return {};
  const Bytes d{data, size};
  for (const Signature& s : kSignatures)
    if (has_at(d, s.offset, s.bytes)) return s.coder;
  if (is_bmp(d)) return "BMP";
  if (is_pcx(d)) return "PCX";
  if (is_pnm(d)) return "PNM";
  if (is_webp(d)) return "WEBP";

  // No signature: only a format that has none may be decided by the name.
  for (const Signature& s : kRefused)
    if (has_at(d, s.offset, s.bytes)) return {};
  if (looks_like_text(d)) return {};
  const std::string ext = file_extension_lower(path);
  if (extension_in(ext, {"tga", "icb", "vda", "vst"})) return tga_plausible(d) ? "TGA" : "";
  if (extension_in(ext, {"pcd", "pcds"})) return "PCD";
  if (extension_in(ext, {"pic", "pct", "pict"})) return "PICT";
  return {};
}

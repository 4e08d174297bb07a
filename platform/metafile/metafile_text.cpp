// Text of metafile records, turned into UTF-8 characters.
#include "platform/metafile/metafile_private.h"

namespace metafile_detail {
namespace {

// Encodes by range into 1 to 4 bytes; for example, U+20AC gives E2 82 AC. Code point 0 appends
// nothing, so that character's entry is an empty string.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp == 0) return;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 characters 0x80 to 0x9F.
constexpr uint16_t cp1252_high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Length of the UTF-8 sequence at `p` (at most `n` bytes), 0 if invalid.
std::size_t utf8_length(const uint8_t* p, std::size_t n, uint32_t& cp) {
  const uint8_t c = p[0];
  // A continuation byte or a byte of 0xF8 or above in lead position gives length 0.
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || len > n) return 0;
  cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, below the 2-byte minimum 0x80), values past
  // U+10FFFF and surrogates.
  if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
  return len;
}

}  // namespace

std::string TextChars::joined() const {
  std::string all;
  for (const auto& c : chars) all += c;
  return all;
}

TextChars text_from_utf16(Bytes text, std::size_t units) {
  TextChars out;
  // Stops at `units` or at the end of the bytes, whichever comes first.
  for (std::size_t i = 0; i < units && text.has(2 * uint64_t(i), 2); ++i) {
    const std::size_t first = i;
    uint32_t cp = text.u16(2 * i);
    // A high surrogate followed by a low one becomes one character: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. first_unit keeps the high unit's index, so both units'
    // advances fold into that character.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && text.has(2 * uint64_t(i + 1), 2)) {
      const uint32_t low = text.u16(2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
    std::string c;
    append_utf8(c, cp);
    out.chars.push_back(std::move(c));
    out.first_unit.push_back(first);
  }
  return out;
}

TextChars text_from_ansi(Bytes text, std::size_t count) {
  TextChars out;
  count = std::min(count, text.n);
  bool valid = true;
  // The whole run is checked as UTF-8 first. A single invalid sequence makes the second pass read
  // every byte as Windows-1252, so the two encodings are never mixed in one string. Pure ASCII
  // reads the same either way.
  for (std::size_t i = 0; i < count && valid;) {
    uint32_t cp = 0;
    const std::size_t len = utf8_length(text.p + i, count - i, cp);
    valid = len > 0;
    i += len;
  }
  for (std::size_t i = 0; i < count;) {
    uint32_t cp = text.p[i];
    std::size_t len = 1;
    if (valid) {
      // This cannot return 0 here, since the first pass accepted every sequence.
      len = utf8_length(text.p + i, count - i, cp);
    } else if (cp >= 0x80 && cp < 0xA0) {
      cp = cp1252_high[cp - 0x80];
    }
    std::string c;
    append_utf8(c, cp);
    out.chars.push_back(std::move(c));
    out.first_unit.push_back(i);
    i += len;
  }
  return out;
}

}  // namespace metafile_detail

// UTF-8 to the fonts' byte encodings through iconv, one character at a time
// so that a character missing from the target becomes "?" and words are never
// cut inside a multi-byte character.

#include "tools/ocreng/word_encoding.h"

#include <iconv.h>

namespace {

// Length of the UTF-8 sequence that starts with this byte; 1 for a byte that
// cannot start one (it is then taken alone and becomes "?").
size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

struct IconvHandle {
  iconv_t cd;
  explicit IconvHandle(const char* to) : cd(iconv_open(to, "UTF-8")) {}
  ~IconvHandle() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

}  // namespace

const char* word_encoding_for_language(int language) {
  switch (language) {
    case 0:
      return "GBK";
    case 1:
      return "WINDOWS-1252";
    case 2:
      return "BIG5";
    default:
      return nullptr;
  }
}

bool word_encode(const std::string& utf8, const char* encoding, size_t max_bytes, std::string* out) {
  IconvHandle conv(encoding);
  if (!conv.ok()) return false;
  out->clear();
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t length = utf8_sequence_length(static_cast<unsigned char>(utf8[pos]));
    if (pos + length > utf8.size()) length = utf8.size() - pos;

    char input[4];
    for (size_t i = 0; i < length; ++i) input[i] = utf8[pos + i];
    char output[16];
    char* in_ptr = input;
    size_t in_left = length;
    char* out_ptr = output;
    size_t out_left = sizeof output;
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    size_t result = iconv(conv.cd, &in_ptr, &in_left, &out_ptr, &out_left);
    std::string encoded;
    if (result == static_cast<size_t>(-1) || in_left != 0)
      encoded = "?";
    else
      encoded.assign(output, static_cast<size_t>(out_ptr - output));
    // A blank would end the word in the word file; control bytes have no glyph.
    if (encoded.size() == 1 && static_cast<unsigned char>(encoded[0]) <= 32) encoded = "?";

    if (out->size() + encoded.size() > max_bytes) break;
    *out += encoded;
    pos += length;
  }
  return true;
}

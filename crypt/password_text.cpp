#include "crypt/password_text.h"

#include <unicode/ucnv.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "crypt/crypto.h"

namespace cryvelt {

namespace {

constexpr size_t kMaxSaslPassword = 127;       // bytes of UTF-8 the revision 5/6 hash takes
constexpr size_t kMaxPasswordInput = 1 << 16;  // longer passwords are refused, not converted

// PDFDocEncoding's characters for the bytes 0x18 ... 0x1F and 0x80 ... 0x9F
// (0 where the byte has none); 0x20 ... 0x7E and 0xA1 ... 0xFF other than
// 0xAD are the Latin-1 characters, 0xA0 is the euro sign.
const char16_t kPdfDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
const char16_t kPdfDocHigh[32] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                  0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                                  0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                                  0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0};

// The PDFDocEncoding byte of a code point, or -1.
int pdfdoc_byte(UChar32 c) {
  if (c <= 0) return -1;
  if (c < 0x18 || (c >= 0x20 && c < 0x7F)) return c;
  if ((c >= 0xA1 && c <= 0xFF && c != 0xAD)) return c;
  if (c == 0x20AC) return 0xA0;
  for (int i = 0; i < 8; i++)
    if (kPdfDocLow[i] == c) return 0x18 + i;
  for (int i = 0; i < 31; i++)
    if (kPdfDocHigh[i] == c) return 0x80 + i;
  return -1;
}

// Clears a UTF-16 buffer that held a password before it is freed.
struct WipedUnits {
  std::vector<UChar> units;
  ~WipedUnits() { wipe(units.data(), units.size() * sizeof(UChar)); }
};

// The password as UTF-16: from UTF-8 when it is valid UTF-8, otherwise from
// Windows-1252. False only when ICU fails.
bool password_utf16(const char* password, WipedUnits* out) {
  const char* text = password ? password : "";
  size_t bytes = strlen(text);
  if (bytes > kMaxPasswordInput) return false;
  auto length = static_cast<int32_t>(bytes);
  out->units.assign(static_cast<size_t>(length) + 1, 0);
  UErrorCode status = U_ZERO_ERROR;
  int32_t produced = 0;
  u_strFromUTF8(out->units.data(), length + 1, &produced, text, length, &status);
  if (U_SUCCESS(status)) {
    out->units.resize(static_cast<size_t>(produced));
    return true;
  }
  status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> cp1252(ucnv_open("windows-1252", &status), ucnv_close);
  if (U_FAILURE(status)) return false;
  out->units.assign(static_cast<size_t>(length) + 1, 0);
  produced = ucnv_toUChars(cp1252.get(), out->units.data(), length + 1, text, length, &status);
  if (U_FAILURE(status)) return false;
  out->units.resize(static_cast<size_t>(produced));
  return true;
}

}  // namespace

bool password_pdfdoc(const char* password, std::string* out) {
  out->clear();
  WipedUnits units;
  if (!password_utf16(password, &units)) return false;
  const UChar* s = units.units.data();
  auto length = static_cast<int32_t>(units.units.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(s, i, length, c);
    int byte = pdfdoc_byte(c);
    if (byte < 0) {
      wipe(out->data(), out->size());
      out->clear();
      return false;
    }
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

bool password_saslprep(const char* password, bool stored, std::string* out) {
  out->clear();
  WipedUnits units;
  if (!password_utf16(password, &units)) return false;
  UErrorCode status = U_ZERO_ERROR;
  UStringPrepProfile* profile = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
  if (U_FAILURE(status)) return false;
  // SASLprep may map one character to several (NFKC); four times the input
  // is plenty, and a too small buffer is reported, not overrun.
  WipedUnits prepared;
  prepared.units.assign(units.units.size() * 4 + 16, 0);
  int32_t length = usprep_prepare(profile, units.units.data(), static_cast<int32_t>(units.units.size()),
                                  prepared.units.data(), static_cast<int32_t>(prepared.units.size()),
                                  stored ? USPREP_DEFAULT : USPREP_ALLOW_UNASSIGNED, nullptr, &status);
  usprep_close(profile);
  if (U_FAILURE(status)) return false;

  std::string utf8(static_cast<size_t>(length) * 3 + 1, '\0');
  int32_t bytes = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &bytes, prepared.units.data(), length, &status);
  if (U_FAILURE(status)) {
    wipe(utf8.data(), utf8.size());
    return false;
  }
  // The hash takes the first 127 bytes, even inside a character.
  out->assign(utf8, 0, std::min<size_t>(static_cast<size_t>(bytes), kMaxSaslPassword));
  wipe(utf8.data(), utf8.size());
  return true;
}

}  // namespace cryvelt

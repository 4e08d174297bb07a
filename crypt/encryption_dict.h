// The encryption dictionary of the standard security handler: reading every
// value an encrypted input's dictionary holds (RC4 with revisions 2 and 3,
// crypt filters with revision 4, AES-256 with revisions 5 and 6) and
// writing the dictionary of a new encryption.
#pragma once

#include <cstdint>
#include <string>

#include "crypt/pdf_document.h"
#include "crypt/status.h"

namespace cryvelt {

// How strings or streams are encrypted.
enum class Cipher { identity, rc4, aes };

struct EncryptionParams {
  std::string filter;  // "Standard"
  int64_t v = 0;
  int64_t r = 0;
  int64_t length = 40;  // key length in bits (/Length)
  int32_t p = 0;
  std::string o, u;           // 32 bytes (revisions 2 to 4) or 48 (5 and 6)
  std::string oe, ue, perms;  // revisions 5 and 6
  bool encrypt_metadata = true;
  Cipher strings = Cipher::rc4;  // /StrF's method with revision 4 and up
  Cipher streams = Cipher::rc4;  // /StmF's method
  int64_t filter_length = 0;     // bytes, from the crypt filter's /Length; 0 when absent
};

// Reads the input's encryption dictionary. unsupported_encryption when it
// is missing, damaged or uses a method this library does not implement.
Status encryption_params_read(const PdfDocument& doc, EncryptionParams* params);

}  // namespace cryvelt

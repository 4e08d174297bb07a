// The exported C interface: each function maps the operation's status to
// 1 or 0. The operations catch everything, so nothing crosses this edge.
#include "crypt/cryvelt.h"
#include "crypt/operations.h"

using cryvelt::Status;

extern "C" {

CRYVELT_API int zorvCryvelt(const char* input, const char* output, int key_bits, int permissions,
                            const char* owner_password, const char* user_password) {
  return cryvelt::encrypt_file(input, output, key_bits, permissions, owner_password, user_password) ==
                 Status::ok ? 1 : 0;
}

CRYVELT_API int zorvDecryptPDF(const char* input, const char* output, const char* owner_password,
                               const char* user_password) {
  return cryvelt::decrypt_file(input, output, owner_password, user_password) == Status::ok ? 1 : 0;
}

CRYVELT_API int zorvIsPDFEncrypted(const char* input) {
  bool encrypted = false;
  return cryvelt::query_encrypted(input, &encrypted) == Status::ok && encrypted ? 1 : 0;
}

CRYVELT_API int zorvTestEncryptedPDF(const char* input, const char* owner_password,
                                     const char* user_password) {
  return cryvelt::test_passwords(input, owner_password, user_password) == Status::ok ? 1 : 0;
}

}  // extern "C"

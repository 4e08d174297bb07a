// The standard security handler with RC4: the document key and the /O and
// /U values from the passwords and permissions (revision 2 with a 40-bit key,
// revision 3 with a 40- to 128-bit key), password checks when opening, the
// per-object keys and the encryption dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypt/pdf_document.h"
#include "crypt/status.h"

namespace cryvelt {

// The rights a permission value can grant (the desktop's four check boxes).
enum Permission : int {
  kPermitPrint = 4,
  kPermitModify = 8,
  kPermitCopy = 16,
  kPermitAnnotate = 32,
  kPermitAll = 4 | 8 | 16 | 32,
};

struct SecurityHandler {
  int key_length = 5;  // bytes: 5 .. 16
  int revision = 2;
  int32_t p = 0;
  unsigned char o[32] = {};
  unsigned char u[32] = {};
  unsigned char key[16] = {};
  std::string file_id;  // first element of /ID, hashed into the key

  ~SecurityHandler();  // wipes the key
};

// The /P value for the granted rights (bits 2 to 5 of `permissions`).
int32_t permissions_value(int permissions, int revision);

// Sets up a new encryption. `key_bits` 128 selects a 16-byte key and
// revision 3, anything else a 5-byte key and revision 2. A null password is
// empty; an empty owner password becomes the user password.
void security_setup(SecurityHandler* sh, int key_bits, int permissions, const char* owner_password,
                    const char* user_password, const std::string& file_id);

// Opens an existing encryption: tries `user_password` as the user password,
// then `owner_password` as the owner password. Fills the key on success.
Status security_open(SecurityHandler* sh, const EncryptionValues& values, const std::string& file_id,
                     const char* owner_password, const char* user_password);

// The RC4 key for the strings and streams of one object; returns its length.
size_t object_key(const SecurityHandler& sh, int64_t number, int generation, unsigned char out[16]);

// The text of the encryption dictionary object numbered `number`.
std::string encryption_dictionary(const SecurityHandler& sh, int64_t number);

}  // namespace cryvelt

// The standard security handler: the document key and the /O and /U values
// from the passwords and permissions, password checks when opening, the
// per-object keys and the encryption dictionary. Revision 2 (RC4, 40-bit
// key), 3 (RC4, 40 to 128 bits), 4 (crypt filters: RC4 or AES-128) and, in
// aes_handler.cpp, 5 and 6 (AES-256).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypt/encryption_dict.h"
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
  int v = 2;
  int revision = 2;
  int key_length = 5;  // bytes: 5 .. 16, or 32 with revisions 5 and 6
  int32_t p = 0;
  bool encrypt_metadata = true;
  Cipher strings = Cipher::rc4;
  Cipher streams = Cipher::rc4;
  unsigned char o[48] = {};  // 32 bytes up to revision 4, 48 with 5 and 6
  unsigned char u[48] = {};
  unsigned char oe[32] = {};
  unsigned char ue[32] = {};
  unsigned char perms[16] = {};
  unsigned char key[32] = {};
  std::string file_id;  // first element of /ID, hashed into the key up to revision 4

  ~SecurityHandler();  // wipes the key
};

// The key and method for the strings or the stream data of one object.
struct ObjectKey {
  Cipher cipher = Cipher::identity;
  unsigned char key[32] = {};
  size_t length = 0;

  ~ObjectKey();
};

// The /P value for the granted rights (bits 2 to 5 of `permissions`).
int32_t permissions_value(int permissions, int revision);

// Sets up a new encryption. `key_bits`: 128 selects RC4 with a 16-byte key
// (revision 3), 256 AES-256 (revision 6), 128 with the AES flag of
// cryvelt.h AES-128 (revision 4); anything else RC4 with a 5-byte key
// (revision 2). A null password is empty; an empty owner password becomes
// the user password. Fails when a password cannot be used with the method.
Status security_setup(SecurityHandler* sh, int key_bits, int permissions, const char* owner_password,
                      const char* user_password, const std::string& file_id);

// Opens an existing encryption: tries `user_password` as the user password,
// then `owner_password` as the owner password. Fills the key on success.
Status security_open(SecurityHandler* sh, const EncryptionParams& params, const std::string& file_id,
                     const char* owner_password, const char* user_password);

// The key for the strings (`stream` false) or the stream data of one object.
void object_key(const SecurityHandler& sh, int64_t number, int generation, bool stream, ObjectKey* out);

// The text of the encryption dictionary object numbered `number`.
std::string encryption_dictionary(const SecurityHandler& sh, int64_t number);

// The lowest PDF version that can hold the handler's encryption.
double encryption_min_version(const SecurityHandler& sh);

}  // namespace cryvelt

// Key derivation after the standard security handler's published algorithms
// (numbered as in the PDF reference: 3.1 object key, 3.2 document key,
// 3.3 owner value, 3.4/3.5 user value, 3.6/3.7 password checks).
#include "crypt/security_handler.h"

#include <algorithm>
#include <cstring>

#include "common/md5.h"
#include "common/rc4.h"
#include "crypt/pdf_syntax.h"

namespace cryvelt {

namespace {

const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

void wipe(void* p, size_t n) {
  volatile auto* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

// The password's first 32 bytes followed by the padding's first bytes.
void pad_password(const char* password, unsigned char out[32]) {
  size_t n = password ? std::min<size_t>(strlen(password), 32) : 0;
  if (n) memcpy(out, password, n);
  memcpy(out + n, kPadding, 32 - n);
}

// Algorithm 3.3 steps 1-4: the RC4 key that encrypts the owner value.
void owner_key(const unsigned char padded_owner[32], int revision, int n, unsigned char out[16]) {
  unsigned char digest[16];
  md5_digest(padded_owner, 32, digest);
  if (revision >= 3)
    for (int i = 0; i < 50; i++) md5_digest(digest, 16, digest);
  memcpy(out, digest, static_cast<size_t>(n));
  wipe(digest, sizeof digest);
}

// Revision 3 runs 19 more RC4 passes, each with the key XORed with its index.
void rc4_passes(const unsigned char* key, int n, unsigned char* data, size_t length, bool reverse) {
  unsigned char k[16];
  for (int pass = 0; pass < 20; pass++) {
    int i = reverse ? 19 - pass : pass;
    for (int b = 0; b < n; b++) k[b] = static_cast<unsigned char>(key[b] ^ i);
    rc4_crypt(k, static_cast<size_t>(n), data, length);
  }
  wipe(k, sizeof k);
}

// Algorithm 3.2: the document key from the padded user password.
void document_key(SecurityHandler* sh, const unsigned char padded_user[32]) {
  Md5Context ctx;
  md5_init(&ctx);
  md5_update(&ctx, padded_user, 32);
  md5_update(&ctx, sh->o, 32);
  auto p = static_cast<uint32_t>(sh->p);
  unsigned char pb[4] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                         static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24)};
  md5_update(&ctx, pb, 4);
  md5_update(&ctx, sh->file_id.data(), sh->file_id.size());
  unsigned char digest[16];
  md5_final(&ctx, digest);
  if (sh->revision >= 3)
    for (int i = 0; i < 50; i++) md5_digest(digest, static_cast<size_t>(sh->key_length), digest);
  memcpy(sh->key, digest, static_cast<size_t>(sh->key_length));
  wipe(digest, sizeof digest);
  wipe(&ctx, sizeof ctx);
}

// Algorithms 3.4 and 3.5: the user value from the document key.
void user_value(const SecurityHandler& sh, unsigned char out[32]) {
  if (sh.revision < 3) {
    memcpy(out, kPadding, 32);
    rc4_crypt(sh.key, static_cast<size_t>(sh.key_length), out, 32);
    return;
  }
  Md5Context ctx;
  md5_init(&ctx);
  md5_update(&ctx, kPadding, 32);
  md5_update(&ctx, sh.file_id.data(), sh.file_id.size());
  memset(out, 0, 32);
  md5_final(&ctx, out);
  rc4_passes(sh.key, sh.key_length, out, 16, false);
}

// Algorithm 3.6: does this padded user password open the document?
bool user_password_opens(SecurityHandler* sh, const unsigned char padded_user[32],
                         const std::string& stored_u) {
  document_key(sh, padded_user);
  unsigned char u[32];
  user_value(*sh, u);
  size_t compare = sh->revision >= 3 ? 16 : 32;
  bool ok = memcmp(u, stored_u.data(), compare) == 0;
  wipe(u, sizeof u);
  return ok;
}

}  // namespace

SecurityHandler::~SecurityHandler() { wipe(key, sizeof key); }

int32_t permissions_value(int permissions, int revision) {
  uint32_t p = 0xFFFFFFC0u | (static_cast<uint32_t>(permissions) & 0x3Cu);
  if (revision >= 3) {
    // Revision 3 grants form filling (bit 9) and page assembly (bit 11) on
    // their own, even where annotations (bit 6) or changes (bit 4) are
    // forbidden; they follow those rights so a forbidden right stays forbidden.
    if (!(permissions & kPermitAnnotate)) p &= ~(1u << 8);
    if (!(permissions & kPermitModify)) p &= ~(1u << 10);
  }
  return static_cast<int32_t>(p);
}

void security_setup(SecurityHandler* sh, int key_bits, int permissions, const char* owner_password,
                    const char* user_password, const std::string& file_id) {
  sh->key_length = key_bits == 128 ? 16 : 5;
  sh->revision = key_bits == 128 ? 3 : 2;
  sh->p = permissions_value(permissions, sh->revision);
  sh->file_id = file_id;

  const char* user = user_password ? user_password : "";
  const char* owner = owner_password && *owner_password ? owner_password : user;
  unsigned char padded_user[32], padded_owner[32], okey[16];
  pad_password(user, padded_user);
  pad_password(owner, padded_owner);

  // Algorithm 3.3: the owner value is the padded user password encrypted
  // under a key made from the owner password.
  owner_key(padded_owner, sh->revision, sh->key_length, okey);
  memcpy(sh->o, padded_user, 32);
  if (sh->revision >= 3)
    rc4_passes(okey, sh->key_length, sh->o, 32, false);
  else
    rc4_crypt(okey, static_cast<size_t>(sh->key_length), sh->o, 32);

  document_key(sh, padded_user);
  user_value(*sh, sh->u);
  wipe(padded_user, sizeof padded_user);
  wipe(padded_owner, sizeof padded_owner);
  wipe(okey, sizeof okey);
}

Status security_open(SecurityHandler* sh, const EncryptionValues& values, const std::string& file_id,
                     const char* owner_password, const char* user_password) {
  if (!values.found || values.filter != "Standard") return Status::unsupported_encryption;
  if (values.v != 1 && values.v != 2) return Status::unsupported_encryption;
  if (values.r != 2 && values.r != 3) return Status::unsupported_encryption;
  int64_t bits = values.v == 1 ? 40 : values.length;
  if (bits < 40 || bits > 128 || bits % 8 != 0) return Status::unsupported_encryption;
  if (values.r == 2 && bits != 40) return Status::unsupported_encryption;
  if (values.o.size() != 32 || values.u.size() != 32) return Status::unsupported_encryption;

  sh->key_length = static_cast<int>(bits / 8);
  sh->revision = static_cast<int>(values.r);
  sh->p = values.p;
  sh->file_id = file_id;
  memcpy(sh->o, values.o.data(), 32);
  memcpy(sh->u, values.u.data(), 32);

  unsigned char padded[32];
  pad_password(user_password, padded);
  bool ok = user_password_opens(sh, padded, values.u);
  if (!ok && owner_password && *owner_password) {
    // Algorithm 3.7: the owner password decrypts /O back to the padded user
    // password, which must then open the document.
    unsigned char okey[16];
    pad_password(owner_password, padded);
    owner_key(padded, sh->revision, sh->key_length, okey);
    memcpy(padded, sh->o, 32);
    if (sh->revision >= 3)
      rc4_passes(okey, sh->key_length, padded, 32, true);
    else
      rc4_crypt(okey, static_cast<size_t>(sh->key_length), padded, 32);
    ok = user_password_opens(sh, padded, values.u);
    wipe(okey, sizeof okey);
  }
  wipe(padded, sizeof padded);
  if (!ok) {
    wipe(sh->key, sizeof sh->key);
    return Status::wrong_password;
  }
  return Status::ok;
}

size_t object_key(const SecurityHandler& sh, int64_t number, int generation, unsigned char out[16]) {
  auto num = static_cast<uint64_t>(number);
  auto gen = static_cast<unsigned>(generation);
  unsigned char extra[5] = {static_cast<unsigned char>(num), static_cast<unsigned char>(num >> 8),
                            static_cast<unsigned char>(num >> 16), static_cast<unsigned char>(gen),
                            static_cast<unsigned char>(gen >> 8)};
  Md5Context ctx;
  md5_init(&ctx);
  md5_update(&ctx, sh.key, static_cast<size_t>(sh.key_length));
  md5_update(&ctx, extra, sizeof extra);
  md5_final(&ctx, out);
  wipe(&ctx, sizeof ctx);
  return std::min<size_t>(static_cast<size_t>(sh.key_length) + 5, 16);
}

std::string encryption_dictionary(const SecurityHandler& sh, int64_t number) {
  std::string text = std::to_string(number) + " 0 obj \n<<";
  text += "/Filter /Standard\n";
  text += "/V 2\n";
  text += "/Length " + std::to_string(sh.key_length * 8) + "\n";
  text += sh.revision >= 3 ? "/R 3\n" : "/R 2\n";
  text += "/P " + std::to_string(sh.p) + "\n";
  text += "/O<";
  hex_append(&text, sh.o, 32);
  text += ">\n/U<";
  hex_append(&text, sh.u, 32);
  text += ">\n>>\nendobj\n";
  return text;
}

}  // namespace cryvelt

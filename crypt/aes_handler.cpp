// Algorithms 2.A (checking passwords), 2.B (the revision 6 hash) and 8 to 10
// (/U and /UE, /O and /OE, /Perms) of the standard security handler.
#include "crypt/aes_handler.h"

#include <cstring>
#include <vector>

#include "crypt/crypto.h"

namespace cryvelt {

namespace {

const unsigned char kZeroIv[16] = {};

std::string_view view(const unsigned char* p, size_t n) { return bytes_view(p, n); }

// Decrypts a 32-byte /UE or /OE with the key hashed from a password.
bool unwrap_file_key(const unsigned char wrapping_key[32], const unsigned char wrapped[32], unsigned char out[32]) {
  memcpy(out, wrapped, 32);
  return aes_cbc_decrypt(wrapping_key, 32, kZeroIv, out, 32);
}

}  // namespace

void aes256_hash(int revision, std::string_view password, std::string_view salt, std::string_view udata,
                 unsigned char out[32]) {
  unsigned char k[64];
  sha2_of(256, {password, salt, udata}, k);
  if (revision < 6) {
    memcpy(out, k, 32);
    wipe(k, sizeof k);
    return;
  }
  // Rounds of: 64 copies of password + K + udata, encrypted with AES-128-CBC
  // under the first half of K with its second half as the IV; the sum of the
  // first 16 bytes modulo 3 picks SHA-256, -384 or -512 for the next K. At
  // least 64 rounds, then until the last byte of the encryption is at most
  // the round number less 32.
  size_t k_length = 32;
  std::vector<unsigned char> block;
  for (unsigned round = 1;; round++) {
    size_t unit = password.size() + k_length + udata.size();
    block.resize(unit * 64);
    for (size_t i = 0; i < 64; i++) {
      unsigned char* at = block.data() + i * unit;
      memcpy(at, password.data(), password.size());
      memcpy(at + password.size(), k, k_length);
      if (!udata.empty()) memcpy(at + password.size() + k_length, udata.data(), udata.size());
    }
    aes_cbc_encrypt(k, 16, k + 16, block.data(), block.size());  // unit * 64 is a multiple of 16
    unsigned sum = 0;
    for (size_t i = 0; i < 16; i++) sum += block[i];
    static const int kBits[3] = {256, 384, 512};
    int bits = kBits[sum % 3];
    sha2_of(bits, {view(block.data(), block.size())}, k);
    k_length = static_cast<size_t>(bits / 8);
    if (round >= 64 && block.back() <= round - 32) break;
  }
  memcpy(out, k, 32);
  wipe(k, sizeof k);
  wipe(block.data(), block.size());
}

bool aes256_setup(SecurityHandler* sh, const std::string& owner, const std::string& user) {
  // Random file key, then 8 bytes of validation salt and 8 of key salt for
  // each password.
  unsigned char salts[32];
  if (!random_bytes(sh->key, 32) || !random_bytes(salts, sizeof salts)) return false;
  unsigned char hash[32];

  // Algorithm 8: /U and /UE.
  aes256_hash(sh->revision, user, view(salts, 8), {}, sh->u);
  memcpy(sh->u + 32, salts, 16);
  aes256_hash(sh->revision, user, view(salts + 8, 8), {}, hash);
  memcpy(sh->ue, sh->key, 32);
  aes_cbc_encrypt(hash, 32, kZeroIv, sh->ue, 32);

  // Algorithm 9: /O and /OE, hashed together with the whole /U.
  aes256_hash(sh->revision, owner, view(salts + 16, 8), view(sh->u, 48), sh->o);
  memcpy(sh->o + 32, salts + 16, 16);
  aes256_hash(sh->revision, owner, view(salts + 24, 8), view(sh->u, 48), hash);
  memcpy(sh->oe, sh->key, 32);
  aes_cbc_encrypt(hash, 32, kZeroIv, sh->oe, 32);

  // Algorithm 10: /Perms, the permissions under the file key.
  auto p = static_cast<uint32_t>(sh->p);
  unsigned char* perms = sh->perms;
  for (int i = 0; i < 4; i++) perms[i] = static_cast<unsigned char>(p >> (8 * i));
  memset(perms + 4, 0xFF, 4);
  perms[8] = sh->encrypt_metadata ? 'T' : 'F';
  memcpy(perms + 9, "adb", 3);
  if (!random_bytes(perms + 12, 4)) return false;
  aes_cbc_encrypt(sh->key, 32, kZeroIv, perms, 16);

  wipe(hash, sizeof hash);
  wipe(salts, sizeof salts);
  return true;
}

bool aes256_open_user(SecurityHandler* sh, const std::string& password) {
  unsigned char hash[32];
  aes256_hash(sh->revision, password, view(sh->u + 32, 8), {}, hash);
  bool ok = memcmp(hash, sh->u, 32) == 0;
  if (ok) {
    aes256_hash(sh->revision, password, view(sh->u + 40, 8), {}, hash);
    ok = unwrap_file_key(hash, sh->ue, sh->key);
  }
  wipe(hash, sizeof hash);
  return ok;
}

bool aes256_open_owner(SecurityHandler* sh, const std::string& password) {
  unsigned char hash[32];
  aes256_hash(sh->revision, password, view(sh->o + 32, 8), view(sh->u, 48), hash);
  bool ok = memcmp(hash, sh->o, 32) == 0;
  if (ok) {
    aes256_hash(sh->revision, password, view(sh->o + 40, 8), view(sh->u, 48), hash);
    ok = unwrap_file_key(hash, sh->oe, sh->key);
  }
  wipe(hash, sizeof hash);
  return ok;
}

}  // namespace cryvelt

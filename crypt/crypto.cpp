/*
 * Wraps nettle's MD5, SHA-2, ARCFOUR and AES-CBC routines behind byte-oriented calls, and draws
 * random bytes from getrandom. Each call builds its cipher or hash context on the stack and wipes
 * it before returning. The hashes take a list of parts and feed them in order, so a concatenation
 * needs no buffer, and the ciphers work in place. Both AES entry points go through aes_cbc, which
 * checks the length and key size, copies the IV into a local chain, and hands the matching nettle
 * key-setup and block functions to a template that runs cbc_encrypt or cbc_decrypt.
 */
#include "crypt/crypto.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace cryvelt {

namespace {

const uint8_t* as_bytes(std::string_view part) { return reinterpret_cast<const uint8_t*>(part.data()); }

}  // namespace

void md5_of(std::initializer_list<std::string_view> parts, unsigned char out[16]) {
  md5_ctx ctx;
  md5_init(&ctx);
  // Parts are fed in list order; an empty list gives the digest of empty input.
  for (std::string_view part : parts) md5_update(&ctx, part.size(), as_bytes(part));
  md5_digest(&ctx, MD5_DIGEST_SIZE, out);
  wipe(&ctx, sizeof ctx);
}

void sha2_of(int bits, std::initializer_list<std::string_view> parts, unsigned char* out) {
  if (bits == 256) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    for (std::string_view part : parts) sha256_update(&ctx, part.size(), as_bytes(part));
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, out);
    wipe(&ctx, sizeof ctx);
  } else {
    // SHA-384 is SHA-512 with other initial values and a shorter digest.
    sha512_ctx ctx;
    // Any bits value other than 256 or 384 takes the SHA-512 path.
    if (bits == 384)
      sha384_init(&ctx);
    else
      sha512_init(&ctx);
    for (std::string_view part : parts) sha512_update(&ctx, part.size(), as_bytes(part));
    if (bits == 384)
      sha384_digest(&ctx, SHA384_DIGEST_SIZE, out);
    else
      sha512_digest(&ctx, SHA512_DIGEST_SIZE, out);
    wipe(&ctx, sizeof ctx);
  }
}

void rc4_apply(const unsigned char* key, size_t key_length, unsigned char* data, size_t length) {
  // An empty buffer returns before any key set-up.
  if (length == 0) return;
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, key_length, key);
  arcfour_crypt(&ctx, length, data, data);
  wipe(&ctx, sizeof ctx);
}

namespace {

// AES-CBC in place, either way: the key length picks AES-128 or AES-256.
template <typename Ctx>
void aes_cbc_run(bool encrypt, void (*set_key)(Ctx*, const uint8_t*),
                 void (*cipher)(const Ctx*, size_t, uint8_t*, const uint8_t*), const unsigned char* key, uint8_t* chain,
                 unsigned char* data, size_t length) {
  Ctx ctx;
  set_key(&ctx, key);
  // nettle's CBC routines take the generic nettle_cipher_func with an untyped context, so the
  // typed AES function is cast to it.
  auto* f = reinterpret_cast<nettle_cipher_func*>(cipher);
  if (encrypt) {
    cbc_encrypt(&ctx, f, AES_BLOCK_SIZE, chain, length, data, data);
  } else {
    cbc_decrypt(&ctx, f, AES_BLOCK_SIZE, chain, length, data, data);
  }
  wipe(&ctx, sizeof ctx);
}

bool aes_cbc(bool encrypt, const unsigned char* key, size_t key_length, const unsigned char* iv, unsigned char* data,
             size_t length) {
  // CBC here has no padding, so a partial final block is refused; the header's false-on-bad-length
  // comes from this check and the key-size branches.
  if (length % AES_BLOCK_SIZE != 0) return false;
  uint8_t chain[AES_BLOCK_SIZE];
  // nettle's CBC overwrites its IV buffer with the last block processed; working on a copy leaves
  // the caller's iv unchanged.
  memcpy(chain, iv, sizeof chain);
  if (key_length == 16) {
    // The key schedule and block function are picked together, since decryption needs the decrypt
    // schedule.
    aes_cbc_run<aes128_ctx>(encrypt, encrypt ? aes128_set_encrypt_key : aes128_set_decrypt_key,
                            encrypt ? aes128_encrypt : aes128_decrypt, key, chain, data, length);
  } else if (key_length == 32) {
    aes_cbc_run<aes256_ctx>(encrypt, encrypt ? aes256_set_encrypt_key : aes256_set_decrypt_key,
                            encrypt ? aes256_encrypt : aes256_decrypt, key, chain, data, length);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool aes_cbc_encrypt(const unsigned char* key, size_t key_length, const unsigned char* iv, unsigned char* data,
                     size_t length) {
  return aes_cbc(true, key, key_length, iv, data, length);
}

bool aes_cbc_decrypt(const unsigned char* key, size_t key_length, const unsigned char* iv, unsigned char* data,
                     size_t length) {
  return aes_cbc(false, key, key_length, iv, data, length);
}

bool random_bytes(void* out, size_t length) {
  auto* p = static_cast<unsigned char*>(out);
  size_t filled = 0;
  while (filled < length) {
    // getrandom may return fewer bytes than asked, so the loop resumes at filled; EINTR is
    // retried, while any other error or a zero return fails.
    ssize_t n = getrandom(p + filled, length - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<size_t>(n);
  }
  return true;
}

void wipe(void* data, size_t length) {
  // Volatile stores cannot be dropped as dead writes to memory about to be freed.
  volatile auto* v = static_cast<volatile unsigned char*>(data);
  while (length--) *v++ = 0;
}

}  // namespace cryvelt

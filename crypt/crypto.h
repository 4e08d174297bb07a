// The cryptographic primitives of the security handler, all taken from
// nettle: MD5, SHA-256/384/512, RC4 and AES in CBC mode, plus random bytes
// from the system's random source.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace cryvelt {

// Digest of the concatenated parts.
void md5_of(std::initializer_list<std::string_view> parts, unsigned char out[16]);

// SHA-2 digest with `bits` 256, 384 or 512 of the concatenated parts; `out`
// holds bits / 8 bytes.
void sha2_of(int bits, std::initializer_list<std::string_view> parts, unsigned char* out);

// RC4 over `data` in place (its own inverse).
void rc4_apply(const unsigned char* key, size_t key_length, unsigned char* data, size_t length);

// AES in CBC mode over `data` in place, without padding: `length` must be a
// multiple of 16 and `key_length` 16 or 32. `iv` is 16 bytes and is left
// unchanged. False on a bad length.
bool aes_cbc_encrypt(const unsigned char* key, size_t key_length, const unsigned char* iv, unsigned char* data,
                     size_t length);
bool aes_cbc_decrypt(const unsigned char* key, size_t key_length, const unsigned char* iv, unsigned char* data,
                     size_t length);

// Fills `out` from the system's random source; false when it cannot.
bool random_bytes(void* out, size_t length);

// Overwrites secrets so they do not linger in freed memory.
void wipe(void* data, size_t length);

// Views raw bytes as a part for md5_of and sha2_of.
inline std::string_view bytes_view(const void* data, size_t length) {
  return std::string_view(static_cast<const char*>(data), length);
}

}  // namespace cryvelt

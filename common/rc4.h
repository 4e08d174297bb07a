// RC4 stream cipher as published: the standard PDF security handler encrypts
// strings and streams with it. Encryption and decryption are the same
// operation.
#pragma once

#include <cstddef>
#include <cstdint>

struct Rc4State {
  unsigned char s[256];
  unsigned char i;
  unsigned char j;
};

// Sets up the state for a key of 1 to 256 bytes.
void rc4_init(Rc4State* state, const void* key, size_t key_length);

// XORs `length` bytes of `data` in place with the next bytes of the key stream.
void rc4_apply(Rc4State* state, void* data, size_t length);

// One-shot: initialises with `key` and transforms `data` in place.
void rc4_crypt(const void* key, size_t key_length, void* data, size_t length);

// RC4 as published (key scheduling, then the pseudo-random generation loop).
#include "common/rc4.h"

#include <utility>

// Key scheduling: s starts as the identity permutation, then each of the 256 steps swaps s[n] with
// s[j], where j accumulates s[n] and key byte n modulo the key length, so a 16-byte key is cycled
// 16 times.
void rc4_init(Rc4State* state, const void* key, size_t key_length) {
  const auto* k = static_cast<const unsigned char*>(key);
  for (int n = 0; n < 256; n++) state->s[n] = static_cast<unsigned char>(n);
  unsigned char j = 0;
  for (size_t n = 0; n < 256; n++) {
    // Arithmetic on unsigned char wraps modulo 256, which keeps j a valid index into s.
    j = static_cast<unsigned char>(j + state->s[n] + (key_length ? k[n % key_length] : 0));
    std::swap(state->s[n], state->s[j]);
  }
  state->i = 0;
  state->j = 0;
}

// i and j are carried in the state, so splitting data over several calls yields the same bytes as
// one call over all of it.
void rc4_apply(Rc4State* state, void* data, size_t length) {
  auto* p = static_cast<unsigned char*>(data);
  unsigned char i = state->i, j = state->j;
  for (size_t n = 0; n < length; n++) {
    i = static_cast<unsigned char>(i + 1);
    j = static_cast<unsigned char>(j + state->s[i]);
    std::swap(state->s[i], state->s[j]);
    p[n] ^= state->s[static_cast<unsigned char>(state->s[i] + state->s[j])];
  }
  state->i = i;
  state->j = j;
}

void rc4_crypt(const void* key, size_t key_length, void* data, size_t length) {
  Rc4State state;
  rc4_init(&state, key, key_length);
  rc4_apply(&state, data, length);
}

// MD5 message digest (RFC 1321): the PDF document ID and the standard
// security handler both hash with it.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
  uint32_t state[4];
  uint64_t bit_count;     // message length so far, in bits
  unsigned char buffer[64];  // partial input block
};

void md5_init(Md5Context* ctx);
void md5_update(Md5Context* ctx, const void* data, size_t length);
void md5_final(Md5Context* ctx, unsigned char digest[16]);

// One-shot digest of a single buffer.
void md5_digest(const void* data, size_t length, unsigned char digest[16]);

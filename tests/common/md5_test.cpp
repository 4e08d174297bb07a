/*
 * Checks md5_digest against fixed vectors. It also checks that the streaming calls (md5_init, then
 * md5_update any number of times, then md5_final) give the one-shot digest for the same bytes.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lower-case hex, high nibble first, so a byte 0xd4 becomes "d4"; 16 bytes give 32 characters.
std::string hex(const unsigned char d[16]) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; i++) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, Rfc1321Vectors) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    unsigned char d[16];
    md5_digest(c.in, std::char_traits<char>::length(c.in), d);
    EXPECT_EQ(hex(d), c.out) << "input \"" << c.in << "\"";
  }
}

// Feeding the same bytes in uneven pieces gives the one-shot digest.
TEST(Md5, PiecewiseEqualsOneShot) {
  std::string data;
  // i*7+3 is truncated to char, so the 1000 bytes wrap through every byte value several times.
  for (int i = 0; i < 1000; i++) data += char(i * 7 + 3);
  unsigned char whole[16], parts[16];
  md5_digest(data.data(), data.size(), whole);
  Md5Context ctx;
  md5_init(&ctx);
  size_t pos = 0, step = 1;
  while (pos < data.size()) {
    // The last piece is cut to what remains, so no read goes past the end.
    size_t n = std::min(step, data.size() - pos);
    md5_update(&ctx, data.data() + pos, n);
    pos += n;
    // Piece sizes run 1, 4, 13, 40, 24, 73, 26 and so on, which never line up with MD5's 64-byte
    // blocks, so buffered partial blocks get exercised.
    step = step * 3 % 97 + 1;
  }
  md5_final(&ctx, parts);
  EXPECT_EQ(hex(whole), hex(parts));
}

}  // namespace

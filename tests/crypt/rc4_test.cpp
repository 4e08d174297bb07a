// RC4 against published test vectors, and the streaming form against the
// one-shot form.
#include <gtest/gtest.h>

#include <string>

#include "common/rc4.h"
#include "crypt/pdf_syntax.h"

namespace {

// Upper-case hex without brackets, matching how the vectors are spelled.
std::string hex(const std::string& bytes) {
  std::string out;
  cryvelt::hex_append(&out, bytes.data(), bytes.size());
  return out;
}

TEST(Rc4, PublishedVectors) {
  struct Case {
    std::string key, plain, cipher;
  } cases[] = {
      {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
      {"Wiki", "pedia", "1021BF0420"},
      {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
  };
  for (auto& c : cases) {
    std::string data = c.plain;
    // rc4_crypt works in place over data.size() bytes. A second pass with the same key restores
    // the plain text.
    rc4_crypt(c.key.data(), c.key.size(), data.data(), data.size());
    EXPECT_EQ(hex(data), c.cipher) << c.key;
    rc4_crypt(c.key.data(), c.key.size(), data.data(), data.size());
    EXPECT_EQ(data, c.plain) << "RC4 is its own inverse";
  }
}

TEST(Rc4, PiecewiseEqualsOneShot) {
  std::string whole(1000, 'x'), pieces = whole;
  const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // One call over all 1000 bytes.
  rc4_crypt(key, 16, whole.data(), whole.size());
  Rc4State state;
  // The state carries the keystream position across rc4_apply calls. Pieces of 1, 600 and 399
  // bytes must therefore give the same output as the one-shot call.
  rc4_init(&state, key, 16);
  rc4_apply(&state, pieces.data(), 1);
  rc4_apply(&state, pieces.data() + 1, 600);
  rc4_apply(&state, pieces.data() + 601, 399);
  EXPECT_EQ(whole, pieces);
}

}  // namespace

// The primitives through our wrapper over nettle against published test
// vectors: argument order, key sizes and chaining are what can go wrong here.
#include <gtest/gtest.h>

#include <string>

#include "crypt/crypto.h"
#include "crypt/pdf_syntax.h"

namespace {

using namespace cryvelt;

// hex_append writes upper-case digits, which is why every expected digest here is upper-case.
std::string hex(const void* data, size_t n) {
  std::string out;
  hex_append(&out, data, n);
  return out;
}

// The digits are wrapped in angle brackets so hex_decode reads them as a PDF hex string starting
// at position 0. A decode failure becomes a test failure, not an exception.
std::string unhex(const std::string& h) {
  std::string out;
  size_t pos = 0;
  std::string wrapped = "<" + h + ">";
  EXPECT_TRUE(hex_decode(wrapped, pos, &out));
  return out;
}

// Writable byte pointer into a string's buffer, for the primitives that work in place.
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

TEST(Crypto, Rc4PublishedVectors) {
  struct Case {
    std::string key, plain, cipher;
  } cases[] = {
      {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
      {"Wiki", "pedia", "1021BF0420"},
      {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
  };
  for (auto& c : cases) {
    std::string data = c.plain;
    rc4_apply(bytes(c.key), c.key.size(), bytes(data), data.size());
    EXPECT_EQ(hex(data.data(), data.size()), c.cipher) << c.key;
    // A second pass with the same key produces the same keystream, which cancels the first XOR and
    // restores the plaintext.
    rc4_apply(bytes(c.key), c.key.size(), bytes(data), data.size());
    EXPECT_EQ(data, c.plain) << "RC4 is its own inverse";
  }
}

TEST(Crypto, DigestsOfPartsEqualTheWhole) {
  unsigned char d[64];
  // md5_of hashes the concatenation of its pieces, so {"a", "bc"} must give the digest of "abc".
  md5_of({"a", "bc"}, d);
  EXPECT_EQ(hex(d, 16), "900150983CD24FB0D6963F7D28E17F72");
  // The first argument of sha2_of is the digest size in bits: 256 fills 32 bytes, 384 fills 48 and
  // 512 fills 64, which is why d has room for 64.
  sha2_of(256, {"ab", "c"}, d);
  EXPECT_EQ(hex(d, 32), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  sha2_of(384, {"abc"}, d);
  EXPECT_EQ(hex(d, 48),
            "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7");
  // An empty piece adds nothing, so this must equal the SHA-512 digest of "abc".
  sha2_of(512, {"", "abc"}, d);
  EXPECT_EQ(hex(d, 64),
            "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD"
            "454D4423643CE80E2A9AC94FA54CA49F");
}

// NIST SP 800-38A, F.2.1 and F.2.5: the first two blocks of CBC-AES128 and
// CBC-AES256 encryption.
TEST(Crypto, AesCbcPublishedVectors) {
  const std::string iv = unhex("000102030405060708090A0B0C0D0E0F");
  const std::string plain = unhex("6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51");
  struct Case {
    std::string key, cipher;
  } cases[] = {
      {"2B7E151628AED2A6ABF7158809CF4F3C", "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2"},
      {"603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4",
       "F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D"},
  };
  for (auto& c : cases) {
    std::string key = unhex(c.key), data = plain;
    ASSERT_TRUE(aes_cbc_encrypt(bytes(key), key.size(), reinterpret_cast<const unsigned char*>(iv.data()), bytes(data),
                                data.size()));
    EXPECT_EQ(hex(data.data(), data.size()), c.cipher) << c.key;
    // Decrypting with the same key and IV must give back the plaintext in place.
    ASSERT_TRUE(aes_cbc_decrypt(bytes(key), key.size(), reinterpret_cast<const unsigned char*>(iv.data()), bytes(data),
                                data.size()));
    EXPECT_EQ(data, plain);
  }
  std::string key(16, 'k'), partial(20, 'x');
  // 20 bytes is not a multiple of the 16-byte AES block, so encryption is refused.
  EXPECT_FALSE(aes_cbc_encrypt(bytes(key), 16, bytes(key), bytes(partial), partial.size())) << "only whole blocks";
  // A 24-byte key is refused because only 16- and 32-byte keys are accepted.
  EXPECT_FALSE(aes_cbc_encrypt(bytes(key), 24, bytes(key), bytes(key), 16)) << "only 128 and 256 bits";
}

}  // namespace

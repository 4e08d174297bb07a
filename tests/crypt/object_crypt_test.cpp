// String decoding and the transformation of object texts: which bytes are
// encrypted, and how strings are written back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypt/crypto.h"
#include "crypt/object_crypt.h"
#include "crypt/pdf_syntax.h"
#include "crypt/security_handler.h"

namespace {

using namespace cryvelt;

const unsigned char kKey[5] = {0x11, 0x22, 0x33, 0x44, 0x55};

std::string rc4(std::string data, const unsigned char* key = kKey, size_t n = 5) {
  rc4_apply(key, n, reinterpret_cast<unsigned char*>(data.data()), data.size());
  return data;
}

// An RC4 object key of the given bytes.
ObjectKey rc4_key(const unsigned char* key, size_t n) {
  ObjectKey k;
  k.cipher = Cipher::rc4;
  memcpy(k.key, key, n);
  k.length = n;
  return k;
}

std::string hex_string(const std::string& bytes) {
  std::string out = "<";
  hex_append(&out, bytes.data(), bytes.size());
  return out + ">";
}

TEST(LiteralDecode, EscapesAndLineEnds) {
  struct Case {
    std::string literal, bytes;
  } cases[] = {
      {"(a\\)b)", "a)b"},
      {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
      {"(\\101\\7\\0011)", std::string("A\x07\x01" "1", 4)},
      {"(\\(x\\\\)", "(x\\"},
      {"(a\\\nb)", "ab"},
      {"(a\\\r\nb)", "ab"},
      {"(a\r\nb\rc)", "a\nb\nc"},
      {"(a(b)c)", "a(b)c"},
      {"(\\q)", "q"},
      {"()", ""},
  };
  for (auto& c : cases) {
    std::string out;
    size_t pos = 0;
    ASSERT_TRUE(literal_decode(c.literal, pos, &out)) << c.literal;
    EXPECT_EQ(out, c.bytes) << c.literal;
    EXPECT_EQ(pos, c.literal.size()) << c.literal;
  }
  std::string out;
  size_t pos = 0;
  EXPECT_FALSE(literal_decode("(a(b)", pos, &out)) << "unbalanced";
}

TEST(HexDecode, DigitsSpacesAndOddLength) {
  std::string out;
  size_t pos = 0;
  ASSERT_TRUE(hex_decode("<41 42\n4a\r6B>", pos, &out));
  EXPECT_EQ(out, "ABJk");
  out.clear();
  pos = 0;
  ASSERT_TRUE(hex_decode("<414>", pos, &out));
  EXPECT_EQ(out, "A@");
  out.clear();
  pos = 0;
  EXPECT_FALSE(hex_decode("<41G2>", pos, &out));
  pos = 0;
  EXPECT_FALSE(hex_decode("<4142", pos, &out));
}

TEST(StringsTransform, EveryStringBecomesEncryptedHex) {
  std::string text =
      "<< /Title (a\\)b) /Id <414243> /Empty () /Nested << /K [(x) <>] >> /N/A(q) >>"
      " % comment (not a string) <41>\n";
  std::string out;
  const ObjectKey key = rc4_key(kKey, 5);
  ASSERT_TRUE(strings_transform(text, key, Direction::encrypt, &out));
  std::string expected = "<< /Title " + hex_string(rc4("a)b")) + " /Id " + hex_string(rc4("ABC")) +
                         " /Empty <> /Nested << /K [" + hex_string(rc4("x")) + " <>] >> /N/A" +
                         hex_string(rc4("q")) + " >> % comment (not a string) <41>\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(hex_string(rc4("a)b")).size(), 8u) << "three bytes: six hexadecimal digits";

  std::string back;
  ASSERT_TRUE(strings_transform(out, key, Direction::decrypt, &back));
  EXPECT_EQ(back, "<< /Title <612962> /Id <414243> /Empty <> /Nested << /K [<78> <>] >> /N/A<71> >>"
                  " % comment (not a string) <41>\n");

  std::string broken;
  EXPECT_FALSE(strings_transform("<< /T (open >>", key, Direction::encrypt, &broken));
}

// A document with a key, so objects can be transformed by number.
struct Doc {
  PdfDocument doc;
  SecurityHandler sh;
  Doc() {
    security_setup(&sh, 40, kPermitAll, "owner", "user", std::string(16, '\x42'));
    doc.objects.resize(10);
  }
  std::string object_key_bytes(int number) {
    ObjectKey key;
    object_key(sh, number, 0, false, &key);
    return std::string(reinterpret_cast<char*>(key.key), key.length);
  }
  std::string rc4_for(int number, const std::string& data) {
    std::string key = object_key_bytes(number);
    return rc4(data, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  }
};

TEST(ObjectTransform, StreamUsesLengthWhenDataIsOneByteLonger) {
  Doc d;
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  std::string head = "7 0 obj\n<< /Length 1000 /Name (x) >>\nstream\n";
  std::string tail = "\n\nendstream\nendobj";
  d.doc.objects[7].text = head + data + tail;
  ASSERT_EQ(object_transform(&d.doc, 7, d.sh, Direction::encrypt), Status::ok);

  std::string new_head = "7 0 obj\n<< /Length 1000 /Name " + hex_string(d.rc4_for(7, "x")) + " >>\nstream\n";
  EXPECT_EQ(d.doc.objects[7].text, new_head + d.rc4_for(7, data) + tail);
}

TEST(ObjectTransform, IndirectAndUnusableLengths) {
  Doc d;
  d.doc.objects[9].text = "9 0 obj\n5\nendobj";
  d.doc.objects[8].text = "8 0 obj\n<< /Length 9 0 R >>\nstream\r\nabcde\r\nendstream\nendobj";
  ASSERT_EQ(object_transform(&d.doc, 8, d.sh, Direction::encrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[8].text,
            "8 0 obj\n<< /Length 9 0 R >>\nstream\r\n" + d.rc4_for(8, "abcde") + "\r\nendstream\nendobj");

  // A length past "endstream", a missing one and a dangling reference all
  // fall back to the data before "endstream" less its line end.
  for (std::string dict : {"<< /Length 99 >>", "<< >>", "<< /Length 5 0 R >>"}) {
    d.doc.objects[6].text = "6 0 obj\n" + dict + "\nstream\nabc\nendstream\nendobj";
    ASSERT_EQ(object_transform(&d.doc, 6, d.sh, Direction::encrypt), Status::ok) << dict;
    EXPECT_EQ(d.doc.objects[6].text, "6 0 obj\n" + dict + "\nstream\n" + d.rc4_for(6, "abc") +
                                         "\nendstream\nendobj")
        << dict;
  }
}

TEST(ObjectTransform, StreamDataThatLooksLikeSyntaxIsStillData) {
  Doc d;
  std::string data = "(not a string) stream <41> endobj";
  d.doc.objects[5].text = "5 0 obj << /Length " + std::to_string(data.size()) + " >> stream\n" + data +
                          "\nendstream endobj";
  ASSERT_EQ(object_transform(&d.doc, 5, d.sh, Direction::encrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[5].text, "5 0 obj << /Length " + std::to_string(data.size()) + " >> stream\n" +
                                       d.rc4_for(5, data) + "\nendstream endobj");
}

TEST(ObjectTransform, DataGetsALineEndAfterStream) {
  // "stream" followed by a NUL and the data: encrypted, the first byte may
  // be a letter that would run into the keyword.
  Doc d;
  std::string data = std::string(3, '\0') + "abc";
  d.doc.objects[5].text = "5 0 obj << /Length 6 >> stream" + data + "\nendstream endobj";
  ASSERT_EQ(object_transform(&d.doc, 5, d.sh, Direction::encrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[5].text,
            "5 0 obj << /Length 6 >> stream\n" + d.rc4_for(5, data) + "\nendstream endobj");
}

TEST(ObjectTransform, PlainObjectsAndDamage) {
  Doc d;
  d.doc.objects[4].text = "4 0 obj\n[(a) 12 /N <42>]\nendobj";
  ASSERT_EQ(object_transform(&d.doc, 4, d.sh, Direction::encrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[4].text, "4 0 obj\n[" + hex_string(d.rc4_for(4, "a")) + " 12 /N " +
                                       hex_string(d.rc4_for(4, "B")) + "]\nendobj");
  d.doc.objects[3].text = "3 0 obj\n42\nendobj";
  ASSERT_EQ(object_transform(&d.doc, 3, d.sh, Direction::encrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[3].text, "3 0 obj\n42\nendobj");
  d.doc.objects[2].text = "2 0 obj\n(unclosed\nendobj";
  EXPECT_EQ(object_transform(&d.doc, 2, d.sh, Direction::encrypt), Status::malformed);
}

}  // namespace

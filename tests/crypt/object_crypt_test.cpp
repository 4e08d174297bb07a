// String decoding and the transformation of object texts: which bytes are
// encrypted, and how strings are written back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypt/crypto.h"
#include "crypt/cryvelt.h"
#include "crypt/object_crypt.h"
#include "crypt/pdf_syntax.h"
#include "crypt/security_handler.h"

namespace {

using namespace cryvelt;

// Five key bytes, the size of a 40-bit RC4 key; the helpers below default to them so expected
// values come from RC4 directly rather than from the transform under test.
const unsigned char kKey[5] = {0x11, 0x22, 0x33, 0x44, 0x55};

// Takes data by value and returns the transformed copy. RC4 is its own inverse, so the same helper
// gives both the expected ciphertext and the plain text back; n defaults to 5 to match kKey.
std::string rc4(std::string data, const unsigned char* key = kKey, size_t n = 5) {
  rc4_apply(key, n, reinterpret_cast<unsigned char*>(data.data()), data.size());
  return data;
}

// An RC4 object key of the given bytes.
ObjectKey rc4_key(const unsigned char* key, size_t n) {
  ObjectKey k;
  k.cipher = Cipher::rc4;
  // The caller keeps n within the size of the key array; length records how many of the copied
  // bytes form the key.
  memcpy(k.key, key, n);
  k.length = n;
  return k;
}

// Gives the hex-string form the transform writes, with angle brackets. For example, the three
// bytes "ABC" become "<414243>", which is eight characters.
std::string hex_string(const std::string& bytes) {
  std::string out = "<";
  hex_append(&out, bytes.data(), bytes.size());
  return out + ">";
}

// Each literal starts at its opening parenthesis. The decoder must stop exactly after the matching
// close, leaving pos at the literal's end. The cases cover these rules: octal escapes take one to
// three digits, so "\0011" reads \001 and then a plain '1'; a backslash before a line end drops
// both; bare CR LF and CR become LF; balanced inner parentheses are kept; and an unknown escape
// such as \q drops only the backslash.
TEST(LiteralDecode, EscapesAndLineEnds) {
  struct Case {
    std::string literal, bytes;
  } cases[] = {
      {"(a\\)b)", "a)b"},
      {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
      {"(\\101\\7\\0011)", std::string("A\x07\x01"
                                       "1",
                                       4)},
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
  // The inner "(b)" closes, but the outer literal never does, so input ends unbalanced and
  // decoding fails.
  EXPECT_FALSE(literal_decode("(a(b)", pos, &out)) << "unbalanced";
}

TEST(HexDecode, DigitsSpacesAndOddLength) {
  std::string out;
  size_t pos = 0;
  // Whitespace between digits is skipped, and lower-case digits are accepted: "6B" gives 'k'.
  ASSERT_TRUE(hex_decode("<41 42\n4a\r6B>", pos, &out));
  EXPECT_EQ(out, "ABJk");
  out.clear();
  pos = 0;
  // An odd final digit is padded with zero. "414" gives 0x41 and then 0x40, which is "A@".
  ASSERT_TRUE(hex_decode("<414>", pos, &out));
  EXPECT_EQ(out, "A@");
  out.clear();
  pos = 0;
  // pos is reset before each call because decoding advances it; here a non-hex digit makes
  // decoding fail.
  EXPECT_FALSE(hex_decode("<41G2>", pos, &out));
  pos = 0;
  // A missing closing '>' also fails.
  EXPECT_FALSE(hex_decode("<4142", pos, &out));
}

// Every literal and hex string is rewritten as an encrypted hex string, including empty ones, ones
// nested in arrays and dictionaries, and "(q)" written straight after a name. After '%' the rest
// of the line is a comment, so its string-like text stays as it is.
TEST(StringsTransform, EveryStringBecomesEncryptedHex) {
  std::string text =
      "<< /Title (a\\)b) /Id <414243> /Empty () /Nested << /K [(x) <>] >> /N/A(q) >>"
      " % comment (not a string) <41>\n";
  std::string out;
  const ObjectKey key = rc4_key(kKey, 5);
  ASSERT_TRUE(strings_transform(text, key, Direction::encrypt, &out));
  // The empty literal becomes "<>", and the empty "<>" in the array stays so, because RC4 over
  // zero bytes yields zero bytes.
  std::string expected = "<< /Title " + hex_string(rc4("a)b")) + " /Id " + hex_string(rc4("ABC")) +
                         " /Empty <> /Nested << /K [" + hex_string(rc4("x")) + " <>] >> /N/A" + hex_string(rc4("q")) +
                         " >> % comment (not a string) <41>\n";
  EXPECT_EQ(out, expected);
  // RC4 keeps the length, so "a)b" gives three bytes: six digits plus two brackets is 8.
  EXPECT_EQ(hex_string(rc4("a)b")).size(), 8u) << "three bytes: six hexadecimal digits";

  std::string back;
  // Decrypting restores the bytes but not their first spelling. Every string comes back in hex;
  // for example, "a)b" comes back as <612962>.
  ASSERT_TRUE(strings_transform(out, key, Direction::decrypt, &back));
  EXPECT_EQ(back,
            "<< /Title <612962> /Id <414243> /Empty <> /Nested << /K [<78> <>] >> /N/A<71> >>"
            " % comment (not a string) <41>\n");

  std::string broken;
  // One unterminated literal makes the whole transform fail.
  EXPECT_FALSE(strings_transform("<< /T (open >>", key, Direction::encrypt, &broken));
}

// A document with a key, so objects can be transformed by number.
struct Doc {
  PdfDocument doc;
  SecurityHandler sh;
  Doc() {
    // Sets up 40-bit RC4 with every permission. Resizing the object list to 10 lets tests put text
    // at numbers 0 to 9 directly.
    security_setup(&sh, 40, kPermitAll, "owner", "user", std::string(16, '\x42'));
    doc.objects.resize(10);
  }
  std::string object_key_bytes(int number) {
    ObjectKey key;
    // Derives the key for this object number with generation 0, so each test encrypts its expected
    // text with the key that belongs to that object.
    object_key(sh, number, 0, false, &key);
    return std::string(reinterpret_cast<char*>(key.key), key.length);
  }
  // Gives the expected RC4 output for a string or stream inside object number.
  std::string rc4_for(int number, const std::string& data) {
    std::string key = object_key_bytes(number);
    return rc4(data, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  }
};

// The data is followed by "\n\n" before endstream. Taking everything before endstream less one
// line end would give 1001 bytes. /Length 1000 selects the true data, so the extra newline stays
// outside and is left unencrypted.
TEST(ObjectTransform, StreamUsesLengthWhenDataIsOneByteLonger) {
  Doc d;
  std::string data(1000, '\0');
  // 7 and 256 share no factor, so i * 7 runs through every byte value, including NUL and line
  // ends, within the first 256 bytes.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  std::string head = "7 0 obj\n<< /Length 1000 /Name (x) >>\nstream\n";
  std::string tail = "\n\nendstream\nendobj";
  d.doc.objects[7].text = head + data + tail;
  ASSERT_EQ(object_transform(&d.doc, 7, d.sh, Direction::encrypt), Status::ok);

  // The string in the dictionary is encrypted with the same object key. /Length keeps its value
  // because RC4 does not change the size.
  std::string new_head = "7 0 obj\n<< /Length 1000 /Name " + hex_string(d.rc4_for(7, "x")) + " >>\nstream\n";
  EXPECT_EQ(d.doc.objects[7].text, new_head + d.rc4_for(7, data) + tail);
}

TEST(ObjectTransform, IndirectAndUnusableLengths) {
  Doc d;
  d.doc.objects[9].text = "9 0 obj\n5\nendobj";
  d.doc.objects[8].text = "8 0 obj\n<< /Length 9 0 R >>\nstream\r\nabcde\r\nendstream\nendobj";
  // "9 0 R" is resolved through object 9's body, 5, which fits "abcde". The CR LF after "stream"
  // and the one before "endstream" stay around the data.
  ASSERT_EQ(object_transform(&d.doc, 8, d.sh, Direction::encrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[8].text,
            "8 0 obj\n<< /Length 9 0 R >>\nstream\r\n" + d.rc4_for(8, "abcde") + "\r\nendstream\nendobj");

  // A length past "endstream", a missing one and a dangling reference all
  // fall back to the data before "endstream" less its line end.
  for (std::string dict : {"<< /Length 99 >>", "<< >>", "<< /Length 5 0 R >>"}) {
    // Object 6 is overwritten on each pass. Object 5 has no text in this document, so "5 0 R"
    // dangles.
    d.doc.objects[6].text = "6 0 obj\n" + dict + "\nstream\nabc\nendstream\nendobj";
    ASSERT_EQ(object_transform(&d.doc, 6, d.sh, Direction::encrypt), Status::ok) << dict;
    EXPECT_EQ(d.doc.objects[6].text, "6 0 obj\n" + dict + "\nstream\n" + d.rc4_for(6, "abc") + "\nendstream\nendobj")
        << dict;
  }
}

// Stream bytes are taken by /Length, not parsed. The string, the keywords and the hex string
// inside them are encrypted as plain bytes, not rewritten as syntax.
TEST(ObjectTransform, StreamDataThatLooksLikeSyntaxIsStillData) {
  Doc d;
  std::string data = "(not a string) stream <41> endobj";
  d.doc.objects[5].text =
      "5 0 obj << /Length " + std::to_string(data.size()) + " >> stream\n" + data + "\nendstream endobj";
  ASSERT_EQ(object_transform(&d.doc, 5, d.sh, Direction::encrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[5].text, "5 0 obj << /Length " + std::to_string(data.size()) + " >> stream\n" +
                                       d.rc4_for(5, data) + "\nendstream endobj");
}

TEST(ObjectTransform, DataGetsALineEndAfterStream) {
  // "stream" followed by a NUL and the data: encrypted, the first byte may
  // be a letter that would run into the keyword.
  Doc d;
  std::string data = std::string(3, '\0') + "abc";
  // There is no line end between "stream" and the data; /Length 6 covers the three NULs and "abc".
  d.doc.objects[5].text = "5 0 obj << /Length 6 >> stream" + data + "\nendstream endobj";
  ASSERT_EQ(object_transform(&d.doc, 5, d.sh, Direction::encrypt), Status::ok);
  // The output gains "\n" after "stream", and the six encrypted bytes follow it.
  EXPECT_EQ(d.doc.objects[5].text, "5 0 obj << /Length 6 >> stream\n" + d.rc4_for(5, data) + "\nendstream endobj");
}

TEST(ObjectTransform, PlainObjectsAndDamage) {
  Doc d;
  // Only the strings change: the number and the name stay, and <42> is decoded to "B" before it is
  // encrypted.
  d.doc.objects[4].text = "4 0 obj\n[(a) 12 /N <42>]\nendobj";
  ASSERT_EQ(object_transform(&d.doc, 4, d.sh, Direction::encrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[4].text,
            "4 0 obj\n[" + hex_string(d.rc4_for(4, "a")) + " 12 /N " + hex_string(d.rc4_for(4, "B")) + "]\nendobj");
  // An object with no strings comes back byte for byte.
  d.doc.objects[3].text = "3 0 obj\n42\nendobj";
  ASSERT_EQ(object_transform(&d.doc, 3, d.sh, Direction::encrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[3].text, "3 0 obj\n42\nendobj");
  d.doc.objects[2].text = "2 0 obj\n(unclosed\nendobj";
  // An unclosed literal makes the object malformed.
  EXPECT_EQ(object_transform(&d.doc, 2, d.sh, Direction::encrypt), Status::malformed);
}

// AES: a random IV before each string and stream, padding, and stream
// lengths that change with the data.
struct AesDoc {
  PdfDocument doc;
  SecurityHandler sh;
  explicit AesDoc(int bits) {
    // Here bits is either 256 or CRYVELT_AES | 128.
    EXPECT_EQ(security_setup(&sh, bits, kPermitAll, "owner", "user", std::string(16, '\x42')), Status::ok);
    doc.objects.resize(10);
  }
  // The value of the object's /Length and the bytes between "stream" and
  // "endstream" less the line ends.
  std::pair<std::string, std::string> stream_parts(int number) {
    const std::string& t = doc.objects[number].text;
    // The +8 skips "/Length "; the value ends at the next space or '>'.
    size_t length_at = t.find("/Length ") + 8;
    std::string length = t.substr(length_at, t.find_first_of(" >", length_at) - length_at);
    // The +7 skips "stream\n". rfind takes the last "\nendstream", so ciphertext that happens to
    // contain those bytes does not cut the data short.
    size_t data_at = t.find("stream\n") + 7;
    return {length, t.substr(data_at, t.rfind("\nendstream") - data_at)};
  }
};

// An object read from an object stream was decrypted with its stream: it
// is encrypted like any other object, but never decrypted on its own.
TEST(AesTransform, ObjectsFromObjectStreams) {
  AesDoc d(256);
  const std::string text = "3 0 obj\n<< /Title (plain) >>\nendobj";
  d.doc.objects[3].text = text;
  // compressed marks the object as read from an object stream: decrypting it changes nothing,
  // while encrypting still rewrites its strings.
  d.doc.objects[3].compressed = true;
  ASSERT_EQ(object_transform(&d.doc, 3, d.sh, Direction::decrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[3].text, text);
  ASSERT_EQ(object_transform(&d.doc, 3, d.sh, Direction::encrypt), Status::ok);
  // After encryption, the literal no longer appears anywhere in the text.
  EXPECT_EQ(d.doc.objects[3].text.find("(plain)"), std::string::npos);
}

TEST(AesTransform, StreamsAndStringsRoundTrip) {
  for (int bits : {CRYVELT_AES | 128, 256}) {
    AesDoc d(bits);
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13);
    // Object 9 holds the indirect length 1000 for object 7's stream.
    d.doc.objects[9].text = "9 0 obj\n1000\nendobj";
    const std::string original = "7 0 obj\n<< /Length 9 0 R /Name (x) >>\nstream\n" + data + "\nendstream\nendobj";
    d.doc.objects[7].text = original;
    d.doc.objects[4].text = "4 0 obj\n[(same) (same) ()]\nendobj";

    ASSERT_EQ(object_transform(&d.doc, 7, d.sh, Direction::encrypt), Status::ok) << bits;
    auto [length, encrypted] = d.stream_parts(7);
    // The 1000 bytes are padded to the next multiple of 16, which is 1008 (8 bytes of padding).
    // The 16-byte IV comes first, so 16 + 1008 = 1024. "9 0 R" is replaced by this direct number.
    EXPECT_EQ(length, "1024") << "IV, the data and 8 bytes of padding, as a direct length";
    EXPECT_EQ(encrypted.size(), 1024u);
    // The first 32 plain bytes must not show up in the ciphertext.
    EXPECT_EQ(encrypted.find(data.substr(0, 32)), std::string::npos);
    EXPECT_EQ(d.doc.objects[7].text.find("(x)"), std::string::npos);

    ASSERT_EQ(object_transform(&d.doc, 4, d.sh, Direction::encrypt), Status::ok);
    std::string strings = d.doc.objects[4].text;
    // Three strings of 32 bytes (IV and one padded block), 64 hex digits
    // each; the same text twice gives different bytes.
    size_t first = strings.find('<'), second = strings.find('<', first + 1), third = strings.find('<', second + 1);
    // "same" is padded to one 16-byte block, and the IV adds 16, giving 32 bytes and 64 digits.
    // With '<', '>' and a space, the next '<' is 67 characters on.
    EXPECT_EQ(second - first, 67u);
    // The 66 characters are '<', the 64 digits and '>'. The same plain text gives different
    // ciphertext, because each string gets its own IV.
    EXPECT_NE(strings.substr(first, 66), strings.substr(second, 66));
    // The empty string is padded to a full block, so it also spans '<' plus 64 digits.
    EXPECT_EQ(strings.find('>', third) - third, 65u) << "an empty string still gets its IV and padding";

    ASSERT_EQ(object_transform(&d.doc, 7, d.sh, Direction::decrypt), Status::ok);
    ASSERT_EQ(object_transform(&d.doc, 4, d.sh, Direction::decrypt), Status::ok);
    // Decrypting writes the direct length 1000 in place of "9 0 R", and the name string comes back
    // as hex.
    EXPECT_EQ(d.doc.objects[7].text, "7 0 obj\n<< /Length 1000 /Name <78> >>\nstream\n" + data + "\nendstream\nendobj");
    EXPECT_EQ(d.doc.objects[4].text, "4 0 obj\n[<73616D65> <73616D65> <>]\nendobj");
  }
}

TEST(AesTransform, WhatStaysInTheClear) {
  AesDoc d(256);
  // The /XRef type marks the cross-reference stream; its /ID strings and its data stay readable.
  const std::string xref = "5 0 obj\n<< /Type /XRef /Length 3 /ID [(a) (b)] >>\nstream\nabc\nendstream\nendobj";
  const std::string metadata = "6 0 obj\n<< /Type /Metadata /Subtype /XML /Length 3 >>\nstream\nxml\nendstream\nendobj";
  d.doc.objects[5].text = xref;
  d.doc.objects[6].text = metadata;
  // objects_transform runs over every object in the document.
  ASSERT_EQ(objects_transform(&d.doc, d.sh, Direction::encrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[5].text, xref) << "the cross-reference stream is never encrypted";
  EXPECT_NE(d.doc.objects[6].text, metadata) << "metadata is encrypted by default";

  // With encrypt_metadata false, the /Metadata stream counts as clear text.
  d.sh.encrypt_metadata = false;
  d.doc.objects[6].text = metadata;
  // The extra argument 6 names an object that this pass leaves alone.
  ASSERT_EQ(objects_transform(&d.doc, d.sh, Direction::decrypt, 6), Status::ok);
  EXPECT_EQ(d.doc.objects[6].text, metadata) << "the skipped object is left alone";
  // Even when asked directly, clear-text metadata is left undecrypted.
  ASSERT_EQ(object_transform(&d.doc, 6, d.sh, Direction::decrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[6].text, metadata) << "metadata in the clear is not decrypted";
}

TEST(AesTransform, DamagedDataDecryptsToLessWithoutFailing) {
  AesDoc d(CRYVELT_AES | 128);
  // The stream "short" is five bytes, less than one IV, so it decrypts to nothing; /Length is
  // rewritten to 0 and the call still returns ok.
  d.doc.objects[3].text = "3 0 obj\n<< /Length 5 >>\nstream\nshort\nendstream\nendobj";
  // <0102> is too short for an IV and decrypts to empty. The literal's 40 bytes are an IV, one
  // whole block, and 8 bytes left over.
  d.doc.objects[4].text = "4 0 obj\n[<0102> (" + std::string(40, 'z') + ")]\nendobj";
  ASSERT_EQ(object_transform(&d.doc, 3, d.sh, Direction::decrypt), Status::ok);
  EXPECT_EQ(d.doc.objects[3].text, "3 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj");
  ASSERT_EQ(object_transform(&d.doc, 4, d.sh, Direction::decrypt), Status::ok);
  const std::string& t = d.doc.objects[4].text;
  EXPECT_EQ(t.substr(0, 12), "4 0 obj\n[<> ");
  // 40 bytes: an IV and one whole block (16 bytes, or fewer after padding).
  size_t open = t.find('<', 12), close = t.find('>', open);
  EXPECT_LE(close - open - 1, 32u);
}

TEST(AesTransform, StreamWithoutLengthGetsOne) {
  AesDoc d(256);
  // The stream has no /Length; the transform must add one.
  d.doc.objects[2].text = "2 0 obj\n<< /Filter /FlateDecode >>\nstream\nabc\nendstream\nendobj";
  ASSERT_EQ(object_transform(&d.doc, 2, d.sh, Direction::encrypt), Status::ok);
  // "abc" is padded to 16 bytes, and the IV adds 16, so the length is 32.
  EXPECT_EQ(d.stream_parts(2).first, "32");
  ASSERT_EQ(object_transform(&d.doc, 2, d.sh, Direction::decrypt), Status::ok);
  // The length is inserted straight after "<<", with a double space before the old contents, and
  // decryption sets it to 3.
  EXPECT_EQ(d.doc.objects[2].text, "2 0 obj\n<</Length 3  /Filter /FlateDecode >>\nstream\nabc\nendstream\nendobj");
}

}  // namespace

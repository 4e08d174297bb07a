// Passwords as text: PDFDocEncoding for RC4 and AES-128, SASLprep for
// AES-256, from UTF-8 or, failing that, Windows-1252 bytes.
#include <gtest/gtest.h>

#include <string>

#include "crypt/password_text.h"

namespace {

using namespace cryvelt;

// Input is read as UTF-8 when it is valid, else as Windows-1252 bytes, so both spellings of the
// umlauts and of the euro sign give the same output. Characters with no PDFDocEncoding byte make
// the call fail.
TEST(PasswordText, PdfDocEncoding) {
  struct Case {
    const char* name;
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"ascii", "secret 123", true, "secret 123"},
      {"umlauts in UTF-8", "p\xC3\xA4ssw\xC3\xB6rd", true, "p\xE4ssw\xF6rd"},
      {"umlauts as Windows-1252 bytes", "p\xE4ssw\xF6rd", true, "p\xE4ssw\xF6rd"},
      {"euro sign in UTF-8", "\xE2\x82\xAC", true, "\xA0"},
      {"euro sign as Windows-1252 byte", "\x80", true, "\xA0"},
      {"bullet, ligature fi, z caron", "\xE2\x80\xA2\xEF\xAC\x81\xC5\xBE", true, "\x80\x93\x9E"},
      {"breve", "\xCB\x98", true, "\x18"},
      {"cyrillic", "\xD0\xBF\xD0\xB0", false, ""},
      {"no-break space",
       "a\xC2\xA0"
       "b",
       false, ""},
      {"soft hyphen",
       "a\xC2\xAD"
       "b",
       false, ""},
      {"emoji", "\xF0\x9F\x94\x91", false, ""},
  };
  for (const Case& c : cases) {
    // out starts as "x" so that each case shows the output is replaced on success and cleared on
    // failure.
    std::string out = "x";
    EXPECT_EQ(password_pdfdoc(c.in.c_str(), &out), c.ok) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
  std::string out = "x";
  // A null password is accepted and treated as empty.
  EXPECT_TRUE(password_pdfdoc(nullptr, &out));
  EXPECT_EQ(out, "") << "a null password is empty";
}

// Passwords are normalised with compatibility composition, so a ligature splits and a decomposed
// umlaut is composed. A no-break space becomes a space and a soft hyphen is dropped. Control
// characters, private-use characters and the bidi mix are refused.
TEST(PasswordText, SaslPrep) {
  struct Case {
    const char* name;
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"ascii", "secret", true, "secret"},
      {"composed stays", "p\xC3\xA4ss", true, "p\xC3\xA4ss"},
      {"decomposed is composed", "pa\xCC\x88ss", true, "p\xC3\xA4ss"},
      {"compatibility ligature", "\xEF\xAC\x81", true, "fi"},
      {"soft hyphen dropped",
       "a\xC2\xAD"
       "b",
       true, "ab"},
      {"no-break space is a space",
       "a\xC2\xA0"
       "b",
       true, "a b"},
      {"Windows-1252 bytes", "p\xE4ss", true, "p\xC3\xA4ss"},
      {"cyrillic", "\xD0\xBF\xD0\xB0", true, "\xD0\xBF\xD0\xB0"},
      {"control character",
       "a\x07"
       "b",
       false, ""},
      {"private use", "\xEE\x80\x80", false, ""},
      {"bidi mix",
       "\xD8\xA7"
       "a\xD8\xA7",
       false, ""},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    EXPECT_EQ(password_saslprep(c.in.c_str(), true, &out), c.ok) << c.name;
    // Output is compared only on success; a refusal's output is not part of this test.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.name;
    }
  }
}

TEST(PasswordText, SaslPrepUnassignedAndLength) {
  // U+0378 has no character: refused when a password is set, taken when
  // one is checked (a newer writer may know it).
  std::string out;
  EXPECT_FALSE(password_saslprep("\xCD\xB8", true, &out));
  EXPECT_TRUE(password_saslprep("\xCD\xB8", false, &out));
  EXPECT_EQ(out, "\xCD\xB8");

  // The hash takes at most 127 bytes.
  std::string long_password(200, 'a');
  // Longer input is cut, not refused: 200 'a' give 127.
  ASSERT_TRUE(password_saslprep(long_password.c_str(), true, &out));
  EXPECT_EQ(out, std::string(127, 'a'));
}

}  // namespace

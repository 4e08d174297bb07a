// Round trips through real readers. Files written by Ghostscript,
// ImageMagick and our own PDF writer, and the first two rewritten by qpdf
// with object streams and a cross-reference stream, are encrypted by the
// library with RC4 (40 and 128 bits) and AES (128 and 256 bits) with a
// table of passwords and permissions, then inspected and decrypted by qpdf
// and read by poppler and pdf.js; files encrypted by qpdf are decrypted and
// tested by the library. qpdf gets its passwords through --password-file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "crypt/cryvelt.h"
#include "engine_pdf.h"
#include "test_support.h"

namespace {

using crypt_test::file_exists;
using crypt_test::pdf_render;
using crypt_test::pdf_text;
using crypt_test::read_file;
using crypt_test::run;
using crypt_test::RunResult;
using crypt_test::TempDir;
using crypt_test::write_file;

// engine: our PDF writer library called directly; vorlent: the conversion
// engine program on the sample photo; objstm_text and objstm_image: the
// Ghostscript and ImageMagick files with their objects in object streams
// (qpdf --object-streams=generate). Ghostscript 10.0 and cairo 1.16
// (pdftocairo -pdf) write classic cross-reference tables, so qpdf is the one
// writer of cross-reference streams here.
enum class Source { ghostscript, imagemagick, engine, vorlent, objstm_text, objstm_image };

std::vector<Source> all_sources() {
  std::vector<Source> sources = {Source::ghostscript, Source::imagemagick, Source::engine, Source::objstm_text,
                                 Source::objstm_image};
#ifdef CRYPT_TEST_VORLENT
  sources.push_back(Source::vorlent);
#endif
  return sources;
}

const char* source_name(Source s) {
  switch (s) {
    case Source::ghostscript:
      return "ghostscript";
    case Source::imagemagick:
      return "imagemagick";
    case Source::engine:
      return "engine";
    case Source::vorlent:
      return "vorlent";
    case Source::objstm_text:
      return "objstm_text";
    case Source::objstm_image:
      return "objstm_image";
  }
  return "?";
}

bool has_object_streams(Source s) { return s == Source::objstm_text || s == Source::objstm_image; }

// Originals are made once for the whole program.
class Originals {
 public:
  static Originals& get() {
    static Originals instance;
    return instance;
  }
  // Path of the original, or "" when it could not be made.
  std::string path(Source s) {
    auto it = made_.find(s);
    if (it != made_.end()) return it->second;
    std::string p = dir_.file(std::string(source_name(s)) + ".pdf");
    bool ok = false;
    switch (s) {
      case Source::ghostscript:
        ok = crypt_test::make_ghostscript_pdf(p, {"Hello encrypted world", "Second line (with parens) \\"},
                                              "Title (with parens) \\ backslash");
        break;
      case Source::imagemagick:
        ok = crypt_test::make_imagemagick_pdf(p);
        break;
      case Source::engine:
        ok = crypt_test::make_engine_pdf(p, CRYPT_TEST_PHOTO);
        break;
      case Source::objstm_text:
      case Source::objstm_image: {
        std::string from = path(s == Source::objstm_text ? Source::ghostscript : Source::imagemagick);
        ok = !from.empty() && run({"qpdf", "--object-streams=generate", from, p}).exit_code == 0 &&
             read_file(p).find("/ObjStm") != std::string::npos;
        break;
      }
      case Source::vorlent:
#ifdef CRYPT_TEST_VORLENT
        ok = run({CRYPT_TEST_VORLENT, "-o", p, CRYPT_TEST_PHOTO}, "", {"LUMETRA_ROOT=" + dir_.path()}).exit_code == 0 &&
             crypt_test::file_exists(p);
#endif
        break;
    }
    return made_[s] = ok ? p : "";
  }

 private:
  TempDir dir_;
  std::map<Source, std::string> made_;
};

std::string copy_to(const std::string& from, const std::string& to) {
  write_file(to, read_file(from));
  return to;
}

// The value of one line of `pdfinfo` ("Title:           x" gives "x").
std::string pdfinfo_field(const std::string& path, const std::string& password, const std::string& field) {
  return test_support::pdf_info_field(path, field, password);
}

// qpdf with `args`, given `password` on its standard input.
RunResult qpdf_with(const std::string& password, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"qpdf", "--password-file=-"};
  all.insert(all.end(), args.begin(), args.end());
  return run(all, password + "\n");
}

// qpdf --encrypt with the passwords in an argument file (qpdf @FILE), so
// that they are not on its command line; `method` is the key length and
// options, `extra` options before --encrypt.
RunResult qpdf_encrypt(const TempDir& dir, const std::string& user, const std::string& owner,
                       const std::vector<std::string>& method, const std::string& in, const std::string& out,
                       const std::vector<std::string>& extra = {}) {
  std::string lines = "--allow-weak-crypto\n";
  for (const std::string& option : extra) lines += option + "\n";
  lines += "--encrypt\n" + user + "\n" + owner + "\n";
  for (const std::string& m : method) lines += m + "\n";
  lines += "--\n" + in + "\n" + out + "\n";
  const std::string args = dir.file("qpdf-args");
  write_file(args, lines);
  RunResult r = run({"qpdf", "@" + args});
  std::remove(args.c_str());
  return r;
}

// qpdf's JSON view of the encryption, opened with `password`.
std::string qpdf_encryption(const std::string& path, const std::string& password) {
  return qpdf_with(password, {"--json", "--json-key=encrypt", path}).out;
}

bool json_has(const std::string& json, const std::string& key, const std::string& value) {
  return json.find("\"" + key + "\": " + value) != std::string::npos;
}

// --- Encrypted by the library, read by qpdf and poppler -------------------

struct Protection {
  const char* name;
  int bits;
  int permissions;
  std::string user;
  std::string owner;
  int revision;
  int p;  // expected /P
  int v = 2;
  const char* method = "RC4";  // as qpdf names it
};

constexpr int kAes128 = CRYVELT_AES | 128;

const std::string kLongUser = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 characters

const Protection kProtections[] = {
    {"bits40_all", 40, 60, "user", "owner", 2, -4},
    {"bits40_none_empty_user", 40, 0, "", "owner", 2, -64},
    {"bits40_print_copy_no_owner", 40, 4 | 16, "u40", "", 2, -44},
    {"bits128_all", 128, 60, "user", "owner", 3, -4},
    // Forbidden changes and annotations also forbid page assembly and form
    // filling (bits 11 and 9), which revision 3 would grant on their own.
    {"bits128_none", 128, 0, "user", "owner", 3, -1344},
    {"bits128_modify_annotate_empty_user", 128, 8 | 32, "", "owner", 3, -24},
    {"bits128_print_long_user", 128, 4, kLongUser, "owner", 3, -1340},
    {"bits128_copy_no_owner", 128, 16, "user", "", 3, -1328},
    {"aes128_all", kAes128, 60, "user", "owner", 4, -4, 4, "AESv2"},
    {"aes128_print_empty_user", kAes128, 4, "", "owner", 4, -1340, 4, "AESv2"},
    {"aes128_none_no_owner", kAes128, 0, "user", "", 4, -1344, 4, "AESv2"},
    {"aes256_all", 256, 60, "user", "owner", 6, -4, 5, "AESv3"},
    {"aes256_copy_empty_user", 256, 16, "", "owner", 6, -1328, 5, "AESv3"},
    {"aes256_annotate_long_user", 256, 32, kLongUser, "owner", 6, -1056, 5, "AESv3"},
};

class LibraryEncrypts : public ::testing::TestWithParam<std::tuple<Source, Protection>> {};

TEST_P(LibraryEncrypts, QpdfAndPopplerReadTheResult) {
  auto [source, c] = GetParam();
  std::string original = Originals::get().path(source);
  ASSERT_FALSE(original.empty()) << "could not make the " << source_name(source) << " original";
  TempDir dir;
  const std::string effective_owner = c.owner.empty() ? c.user : c.owner;

  // In place, as the desktop program does it.
  std::string enc = copy_to(original, dir.file("enc.pdf"));
  ASSERT_EQ(zorvCryvelt(enc.c_str(), enc.c_str(), c.bits, c.permissions, c.owner.c_str(), c.user.c_str()), 1);
  EXPECT_EQ(zorvIsPDFEncrypted(enc.c_str()), 1);
  EXPECT_NE(read_file(enc), read_file(original));

  RunResult check = qpdf_with(c.user, {"--check", enc});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // Objects of object streams are plain objects now, under one classic
  // table; nothing is left in an object stream or a cross-reference stream.
  EXPECT_EQ(read_file(enc).find("/ObjStm"), std::string::npos);
  EXPECT_EQ(read_file(enc).find("/XRef"), std::string::npos);

  // Revision, key length, /P and the rights as qpdf sees them.
  std::string json = qpdf_encryption(enc, c.user);
  EXPECT_TRUE(json_has(json, "V", std::to_string(c.v))) << json;
  EXPECT_TRUE(json_has(json, "R", std::to_string(c.revision))) << json;
  EXPECT_TRUE(json_has(json, "bits", std::to_string(c.bits & ~CRYVELT_AES))) << json;
  EXPECT_TRUE(json_has(json, "P", std::to_string(c.p))) << json;
  EXPECT_TRUE(json_has(json, "method", "\"" + std::string(c.method) + "\"")) << json;
  EXPECT_TRUE(json_has(json, "stringmethod", "\"" + std::string(c.method) + "\"")) << json;
  EXPECT_TRUE(json_has(json, "userpasswordmatched", "true")) << json;
  auto right = [&](int bit) { return (c.permissions & bit) ? "true" : "false"; };
  EXPECT_TRUE(json_has(json, "printlow", right(4))) << json;
  EXPECT_TRUE(json_has(json, "modifyother", right(8))) << json;
  EXPECT_TRUE(json_has(json, "extract", right(16))) << json;
  EXPECT_TRUE(json_has(json, "modifyannotations", right(32))) << json;
  if (c.revision >= 3) {
    EXPECT_TRUE(json_has(json, "modifyassembly", right(8))) << json;
    EXPECT_TRUE(json_has(json, "modifyforms", right(32))) << json;
  }
  EXPECT_TRUE(json_has(qpdf_encryption(enc, effective_owner), "ownerpasswordmatched", "true"));

  // Decrypted by qpdf with either password, the content is the original's.
  const std::string original_text = pdf_text(original);
  const std::string original_image = pdf_render(original);
  ASSERT_FALSE(original_image.empty());
  for (const std::string& password : {c.user, effective_owner}) {
    std::string dec = dir.file("dec.pdf");
    RunResult r = qpdf_with(password, {"--decrypt", enc, dec});
    ASSERT_EQ(r.exit_code, 0) << password << ": " << r.err;
    EXPECT_EQ(pdf_text(dec), original_text) << password;
    EXPECT_EQ(pdf_render(dec), original_image) << password;
    EXPECT_EQ(pdfinfo_field(dec, "", "Title"), pdfinfo_field(original, "", "Title")) << password;
  }
  // Poppler opens the encrypted file itself (its tools cut a password given
  // to them to 32 bytes, which is too short for a longer AES-256 password).
  if (c.revision < 5 || c.user.size() <= 32) {
    EXPECT_EQ(pdf_text(enc, c.user), original_text);
  }
  if (c.user.empty()) {
    EXPECT_EQ(pdf_text(enc), original_text) << "an empty user password opens without one";
  } else {
    EXPECT_NE(run({"qpdf", "--decrypt", enc, dir.file("nopw.pdf")}).exit_code, 0);
    EXPECT_NE(qpdf_with("wrong", {"--decrypt", enc, dir.file("wrong.pdf")}).exit_code, 0);
  }
  if (c.user.size() > 32) {
    // Only the first 32 characters of a password count with RC4 and
    // AES-128; AES-256 takes up to 127 bytes.
    std::string first32 = c.user.substr(0, 32);
    bool opens = c.revision < 5;
    EXPECT_EQ(qpdf_with(first32, {"--decrypt", enc, dir.file("p32.pdf")}).exit_code == 0, opens);
    EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", first32.c_str()), opens ? 1 : 0);
    EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", c.user.substr(0, 31).c_str()), 0);
  }
  // The header names a version that has the method.
  std::string header = read_file(enc).substr(0, 8);
  if (c.revision == 6) {
    EXPECT_EQ(header, "%PDF-2.0");
  } else if (c.revision == 4) {
    EXPECT_GE(header, "%PDF-1.6");
  }

  // And the library takes its own protection off again.
  std::string ours = dir.file("ours.pdf");
  ASSERT_EQ(zorvDecryptPDF(enc.c_str(), ours.c_str(), effective_owner.c_str(), ""), 1);
  EXPECT_EQ(zorvIsPDFEncrypted(ours.c_str()), 0);
  RunResult ours_check = run({"qpdf", "--check", ours});
  EXPECT_EQ(ours_check.exit_code, 0) << ours_check.out << ours_check.err;
  EXPECT_EQ(pdf_text(ours), original_text);
  EXPECT_EQ(pdf_render(ours), original_image);
}

INSTANTIATE_TEST_SUITE_P(Table, LibraryEncrypts,
                         ::testing::Combine(::testing::ValuesIn(all_sources()), ::testing::ValuesIn(kProtections)),
                         [](const auto& p) {
                           return std::string(source_name(std::get<0>(p.param))) + "_" + std::get<1>(p.param).name;
                         });

// --- Encrypted by qpdf, opened by the library -----------------------------

// A method as qpdf's --encrypt is told to use it.
struct QpdfMethod {
  const char* name;
  std::vector<std::string> args;  // key length and options
};

const QpdfMethod kQpdfMethods[] = {
    {"rc4_40", {"40"}},
    {"rc4_128", {"128", "--use-aes=n"}},
    {"aes128", {"128", "--use-aes=y"}},
    {"aes256", {"256"}},
    // Metadata left in the clear changes the AES-128 key and is not to be
    // decrypted.
    {"aes128_clear_metadata", {"128", "--use-aes=y", "--cleartext-metadata"}},
    {"aes256_clear_metadata", {"256", "--cleartext-metadata"}},
};

class QpdfEncrypts : public ::testing::TestWithParam<std::tuple<Source, QpdfMethod>> {};

TEST_P(QpdfEncrypts, LibraryTestsAndDecrypts) {
  auto [source, method] = GetParam();
  std::string original = Originals::get().path(source);
  ASSERT_FALSE(original.empty());
  TempDir dir;
  std::string enc = dir.file("enc.pdf");
  RunResult r = qpdf_encrypt(dir, "U", "O", method.args, original, enc);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  if (has_object_streams(source)) {
    ASSERT_NE(read_file(enc).find("/ObjStm"), std::string::npos) << "qpdf keeps the object streams";
  }

  EXPECT_EQ(zorvIsPDFEncrypted(enc.c_str()), 1);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", "U"), 1);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "O", ""), 1);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "O", "wrong"), 1);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "wrong", "U"), 1);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "wrong", "wrong"), 0);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", ""), 0);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "U", "O"), 0) << "each password in its own place";
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), nullptr, nullptr), 0);

  const std::string original_text = pdf_text(original);
  const std::string original_image = pdf_render(original);
  for (auto [owner, user] : {std::pair{"", "U"}, std::pair{"O", ""}}) {
    std::string dec = dir.file("dec.pdf");
    ASSERT_EQ(zorvDecryptPDF(enc.c_str(), dec.c_str(), owner, user), 1) << owner << user;
    EXPECT_EQ(zorvIsPDFEncrypted(dec.c_str()), 0);
    RunResult check = run({"qpdf", "--check", dec});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(pdf_text(dec), original_text);
    EXPECT_EQ(pdf_render(dec), original_image);
    EXPECT_EQ(pdfinfo_field(dec, "", "Title"), pdfinfo_field(original, "", "Title"));
    // Metadata qpdf left in the clear (and uncompressed) comes out as it
    // went in, not "decrypted" into noise.
    if (method.args.back() == "--cleartext-metadata") {
      EXPECT_EQ(read_file(dec).find("<?xpacket") == std::string::npos,
                read_file(original).find("<?xpacket") == std::string::npos);
    }
  }

  std::string wrong = dir.file("wrong.pdf");
  EXPECT_EQ(zorvDecryptPDF(enc.c_str(), wrong.c_str(), "O2", "U2"), 0);
  EXPECT_FALSE(file_exists(wrong));
}

TEST(QpdfEncryptsEmptyUser, OpensWithoutPassword) {
  std::string original = Originals::get().path(Source::ghostscript);
  ASSERT_FALSE(original.empty());
  TempDir dir;
  std::string enc = dir.file("enc.pdf");
  ASSERT_EQ(qpdf_encrypt(dir, "", "O", {"128", "--use-aes=n"}, original, enc).exit_code, 0);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), nullptr, nullptr), 1);
  ASSERT_EQ(zorvDecryptPDF(enc.c_str(), dir.file("dec.pdf").c_str(), "", ""), 1);
  EXPECT_EQ(pdf_text(dir.file("dec.pdf")), pdf_text(original));
}

INSTANTIATE_TEST_SUITE_P(Sources, QpdfEncrypts,
                         ::testing::Combine(::testing::ValuesIn(all_sources()), ::testing::ValuesIn(kQpdfMethods)),
                         [](const auto& p) {
                           return std::string(source_name(std::get<0>(p.param))) + "_" + std::get<1>(p.param).name;
                         });

// --- Versions and passwords as text ---------------------------------------

// A file marked 1.7, which older versions of the library refused, is
// encrypted with every method and decrypted again; AES-256 raises it to 2.0.
TEST(Versions, Pdf17IsEncryptedAndDecrypted) {
  std::string original = Originals::get().path(Source::ghostscript);
  ASSERT_FALSE(original.empty());
  TempDir dir;
  // As written by current office suites: version 1.7, with and without
  // object streams.
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "object streams" : "classic table");
    std::string v17 = dir.file("v17.pdf");
    std::vector<std::string> args = {"qpdf", "--force-version=1.7", original, v17};
    if (packed) args.insert(args.begin() + 1, "--object-streams=generate");
    ASSERT_EQ(run(args).exit_code, 0);
    ASSERT_EQ(read_file(v17).substr(0, 8), "%PDF-1.7");
    ASSERT_EQ(read_file(v17).find("/ObjStm") != std::string::npos, packed);
    const std::string text = pdf_text(v17);
    for (int bits : {40, 128, kAes128, 256}) {
      std::string enc = dir.file("enc.pdf"), dec = dir.file("dec.pdf");
      ASSERT_EQ(zorvCryvelt(v17.c_str(), enc.c_str(), bits, 60, "owner", "user"), 1) << bits;
      EXPECT_EQ(read_file(enc).substr(0, 8), bits == 256 ? "%PDF-2.0" : "%PDF-1.7") << bits;
      EXPECT_EQ(pdf_text(enc, "user"), text) << bits;
      EXPECT_EQ(qpdf_with("user", {"--check", enc}).exit_code, 0) << bits;
      ASSERT_EQ(zorvDecryptPDF(enc.c_str(), dec.c_str(), "owner", ""), 1) << bits;
      EXPECT_EQ(pdf_text(dec), text) << bits;
      EXPECT_EQ(pdfinfo_field(dec, "", "Title"), pdfinfo_field(v17, "", "Title")) << bits;
      EXPECT_EQ(run({"qpdf", "--check", dec}).exit_code, 0) << bits;
    }
  }
}

const std::string kUmlauts = "p\xC3\xA4ssw\xC3\xB6rd";                             // "pässwörd" in UTF-8
const std::string kUmlautsLatin1 = "p\xE4ssw\xF6rd";                               // the same in PDFDocEncoding
const std::string kCyrillic = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";  // "пароль"

// mutool's text of the first page, opened with `password`; "" on failure.
std::string mutool_text(const std::string& path, const std::string& password) {
  RunResult r = run({"mutool", "draw", "-q", "-p", password, "-F", "txt", "-o", "-", path, "1"});
  return r.exit_code == 0 ? r.out : "";
}

// A password with umlauts opens the file in qpdf, poppler and MuPDF with
// every method. Poppler hashes the bytes it is given, so it gets them in
// the encoding the method prescribes.
TEST(TextPasswords, UmlautsOpenInEveryReader) {
  std::string original = Originals::get().path(Source::ghostscript);
  ASSERT_FALSE(original.empty());
  const std::string text = pdf_text(original);
  TempDir dir;
  for (int bits : {128, kAes128, 256}) {
    std::string enc = dir.file("enc.pdf");
    ASSERT_EQ(zorvCryvelt(original.c_str(), enc.c_str(), bits, 4, "owner", kUmlauts.c_str()), 1) << bits;
    EXPECT_EQ(qpdf_with(kUmlauts, {"--check", enc}).exit_code, 0) << bits;
    const std::string& poppler_password = bits == 256 ? kUmlauts : kUmlautsLatin1;
    EXPECT_EQ(run({"pdfinfo", "-upw", poppler_password, enc}).exit_code, 0) << bits;
    EXPECT_EQ(pdf_text(enc, poppler_password), text) << bits;
    EXPECT_NE(mutool_text(enc, kUmlauts).find("Hello encrypted world"), std::string::npos) << bits;
    EXPECT_EQ(mutool_text(enc, "passwort"), "") << bits;
    // The library takes the password as UTF-8 and as Windows-1252 bytes.
    EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", kUmlauts.c_str()), 1) << bits;
    EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", kUmlautsLatin1.c_str()), 1) << bits;
    EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", "passwrd"), 0) << bits;
  }
}

// qpdf's own umlaut files open with the same text.
TEST(TextPasswords, QpdfFilesWithUmlautsOpen) {
  std::string original = Originals::get().path(Source::ghostscript);
  ASSERT_FALSE(original.empty());
  TempDir dir;
  for (std::vector<std::string> method :
       {std::vector<std::string>{"128", "--use-aes=n"}, {"128", "--use-aes=y"}, {"256"}}) {
    std::string enc = dir.file("enc.pdf");
    ASSERT_EQ(qpdf_encrypt(dir, kUmlauts, "O", method, original, enc).exit_code, 0) << method[0];
    EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", kUmlauts.c_str()), 1) << method.back();
  }
}

// Characters PDFDocEncoding cannot hold are refused with RC4 and AES-128,
// and leave the file as it was; AES-256 takes them.
TEST(TextPasswords, CharactersOutsidePdfDocEncodingNeedAes256) {
  std::string original = Originals::get().path(Source::ghostscript);
  ASSERT_FALSE(original.empty());
  TempDir dir;
  std::string enc = copy_to(original, dir.file("enc.pdf"));
  const std::string before = read_file(enc);
  for (int bits : {40, 128, kAes128}) {
    EXPECT_EQ(zorvCryvelt(enc.c_str(), enc.c_str(), bits, 60, "owner", kCyrillic.c_str()), 0) << bits;
    EXPECT_EQ(zorvCryvelt(enc.c_str(), enc.c_str(), bits, 60, kCyrillic.c_str(), "user"), 0) << bits;
    EXPECT_EQ(read_file(enc), before) << bits;
  }
  ASSERT_EQ(zorvCryvelt(enc.c_str(), enc.c_str(), 256, 60, "owner", kCyrillic.c_str()), 1);
  EXPECT_EQ(qpdf_with(kCyrillic, {"--check", enc}).exit_code, 0);
  EXPECT_EQ(pdf_text(enc, kCyrillic), pdf_text(original));
}

// AES-256 passwords are prepared with SASLprep: compatibility characters
// and decomposed letters are normalised (NFKC), soft hyphens dropped, so a
// reader that is given the plain form opens the file.
TEST(TextPasswords, Aes256PasswordsArePrepared) {
  std::string original = Originals::get().path(Source::ghostscript);
  ASSERT_FALSE(original.empty());
  TempDir dir;
  struct Case {
    std::string typed, plain;
  } cases[] = {
      {"pa\xCC\x88sswo\xCC\x88rd", kUmlauts},  // combining diaeresis
      {"\xEF\xAC\x81le", "file"},              // U+FB01 ligature
      {"pass\xC2\xADword", "password"},        // soft hyphen
      {"two\xE2\x80\x83words", "two words"},   // em space
  };
  for (const Case& c : cases) {
    std::string enc = dir.file("enc.pdf");
    ASSERT_EQ(zorvCryvelt(original.c_str(), enc.c_str(), 256, 60, "owner", c.typed.c_str()), 1) << c.plain;
    EXPECT_EQ(qpdf_with(c.plain, {"--check", enc}).exit_code, 0) << c.plain;
    EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", c.plain.c_str()), 1) << c.plain;
    EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", c.typed.c_str()), 1) << c.plain;
  }
  // A control character is no part of a password.
  EXPECT_EQ(zorvCryvelt(original.c_str(), dir.file("bell.pdf").c_str(), 256, 60, "owner", "be\x07ll"), 0);
  EXPECT_FALSE(file_exists(dir.file("bell.pdf")));
}

// Files encrypted by older versions of the library, which hashed the UTF-8
// bytes of a password, still open with that password.
TEST(TextPasswords, FilesHashedFromUtf8BytesStillOpen) {
  std::string original = Originals::get().path(Source::ghostscript);
  ASSERT_FALSE(original.empty());
  TempDir dir;
  std::string enc = dir.file("enc.pdf");
  ASSERT_EQ(
      qpdf_encrypt(dir, kUmlauts, "O", {"128", "--use-aes=n"}, original, enc, {"--password-mode=bytes"}).exit_code, 0);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", kUmlauts.c_str()), 1);
  ASSERT_EQ(zorvDecryptPDF(enc.c_str(), dir.file("dec.pdf").c_str(), "", kUmlauts.c_str()), 1);
  EXPECT_EQ(pdf_text(dir.file("dec.pdf")), pdf_text(original));
}

// --- pdf.js ---------------------------------------------------------------

struct PdfJs {
  int exit_code = -1;  // 0 opened, 2 password refused, 77 pdf.js missing
  std::string out;
};

// Opens `path` in pdf.js with `password` (given on standard input).
PdfJs pdfjs_open(const std::string& path, const std::string& password) {
  RunResult r = run({"node", CRYPT_TEST_PDFJS_OPEN, path}, password + "\n", {}, 60);
  return {r.exit_code, r.out};
}

bool pdfjs_missing() {
  return test_support::program_path("node").empty() || pdfjs_open("/nonexistent", "").exit_code == 77;
}

// AES outputs open in pdf.js with either password and are refused without
// one; "pässwörd" opens the RC4-128 and the AES-256 file. The Ghostscript
// file is taken as it is and with object streams.
TEST(PdfJs, OpensWhatTheLibraryEncrypts) {
  if (pdfjs_missing()) GTEST_SKIP() << "node or pdf.js (tests/look_text/node) is not installed";
  TempDir dir;
  struct Case {
    int bits;
    std::string user;
  } cases[] = {{kAes128, "user"}, {256, "user"}, {128, kUmlauts}, {256, kUmlauts}};
  for (Source source : {Source::ghostscript, Source::objstm_text}) {
    std::string original = Originals::get().path(source);
    ASSERT_FALSE(original.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(source_name(source)) + " " + std::to_string(c.bits) + " " + c.user);
      std::string enc = dir.file("enc.pdf");
      ASSERT_EQ(zorvCryvelt(original.c_str(), enc.c_str(), c.bits, 60, "owner", c.user.c_str()), 1);
      for (const std::string& password : {c.user, std::string("owner")}) {
        PdfJs opened = pdfjs_open(enc, password);
        EXPECT_EQ(opened.exit_code, 0) << password;
        EXPECT_NE(opened.out.find("pages 1"), std::string::npos) << opened.out;
        EXPECT_NE(opened.out.find("Hello encrypted world"), std::string::npos) << opened.out;
      }
      EXPECT_EQ(pdfjs_open(enc, "").exit_code, 2);
      EXPECT_EQ(pdfjs_open(enc, "passwort").exit_code, 2);
    }
  }
}

}  // namespace

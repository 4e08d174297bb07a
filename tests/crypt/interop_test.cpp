// Round trips through real readers. Files written by Ghostscript,
// ImageMagick and our own PDF writer are encrypted by the library at 40 and
// 128 bits with a table of passwords and permissions, then inspected and
// decrypted by qpdf and read by poppler; files encrypted by qpdf are
// decrypted and tested by the library.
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
// engine program on the sample photo.
enum class Source { ghostscript, imagemagick, engine, vorlent };

std::vector<Source> all_sources() {
  std::vector<Source> sources = {Source::ghostscript, Source::imagemagick, Source::engine};
#ifdef CRYPT_TEST_VORLENT
  sources.push_back(Source::vorlent);
#endif
  return sources;
}

const char* source_name(Source s) {
  switch (s) {
    case Source::ghostscript: return "ghostscript";
    case Source::imagemagick: return "imagemagick";
    case Source::engine: return "engine";
    case Source::vorlent: return "vorlent";
  }
  return "?";
}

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
      case Source::imagemagick: ok = crypt_test::make_imagemagick_pdf(p); break;
      case Source::engine: ok = crypt_test::make_engine_pdf(p, CRYPT_TEST_PHOTO); break;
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

// qpdf's JSON view of the encryption, opened with `password`.
std::string qpdf_encryption(const std::string& path, const std::string& password) {
  return run({"qpdf", "--json", "--json-key=encrypt", "--password=" + password, path}).out;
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
};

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

  RunResult check = run({"qpdf", "--check", "--password=" + c.user, enc});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

  // Revision, key length, /P and the rights as qpdf sees them.
  std::string json = qpdf_encryption(enc, c.user);
  EXPECT_TRUE(json_has(json, "V", "2")) << json;
  EXPECT_TRUE(json_has(json, "R", std::to_string(c.revision))) << json;
  EXPECT_TRUE(json_has(json, "bits", std::to_string(c.bits))) << json;
  EXPECT_TRUE(json_has(json, "P", std::to_string(c.p))) << json;
  EXPECT_TRUE(json_has(json, "method", "\"RC4\"")) << json;
  EXPECT_TRUE(json_has(json, "userpasswordmatched", "true")) << json;
  auto right = [&](int bit) { return (c.permissions & bit) ? "true" : "false"; };
  EXPECT_TRUE(json_has(json, "printlow", right(4))) << json;
  EXPECT_TRUE(json_has(json, "modifyother", right(8))) << json;
  EXPECT_TRUE(json_has(json, "extract", right(16))) << json;
  EXPECT_TRUE(json_has(json, "modifyannotations", right(32))) << json;
  if (c.revision == 3) {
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
    RunResult r = run({"qpdf", "--password=" + password, "--decrypt", enc, dec});
    ASSERT_EQ(r.exit_code, 0) << password << ": " << r.err;
    EXPECT_EQ(pdf_text(dec), original_text) << password;
    EXPECT_EQ(pdf_render(dec), original_image) << password;
    EXPECT_EQ(pdfinfo_field(dec, "", "Title"), pdfinfo_field(original, "", "Title")) << password;
  }
  // Poppler opens the encrypted file itself.
  EXPECT_EQ(pdf_text(enc, c.user), original_text);
  if (c.user.empty()) {
    EXPECT_EQ(pdf_text(enc), original_text) << "an empty user password opens without one";
  } else {
    EXPECT_NE(run({"qpdf", "--decrypt", enc, dir.file("nopw.pdf")}).exit_code, 0);
    EXPECT_NE(run({"qpdf", "--password=wrong", "--decrypt", enc, dir.file("wrong.pdf")}).exit_code, 0);
  }
  if (c.user.size() > 32) {
    // Only the first 32 characters of a password count.
    std::string first32 = c.user.substr(0, 32);
    EXPECT_EQ(run({"qpdf", "--password=" + first32, "--decrypt", enc, dir.file("p32.pdf")}).exit_code, 0);
    EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", first32.c_str()), 1);
    EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "", c.user.substr(0, 31).c_str()), 0);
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

INSTANTIATE_TEST_SUITE_P(
    Table, LibraryEncrypts,
    ::testing::Combine(::testing::ValuesIn(all_sources()), ::testing::ValuesIn(kProtections)),
    [](const auto& p) {
      return std::string(source_name(std::get<0>(p.param))) + "_" + std::get<1>(p.param).name;
    });

// --- Encrypted by qpdf, opened by the library -----------------------------

class QpdfEncrypts : public ::testing::TestWithParam<std::tuple<Source, int>> {};

TEST_P(QpdfEncrypts, LibraryTestsAndDecrypts) {
  auto [source, bits] = GetParam();
  std::string original = Originals::get().path(source);
  ASSERT_FALSE(original.empty());
  TempDir dir;
  std::string enc = dir.file("enc.pdf");
  std::vector<std::string> args = {"qpdf", "--allow-weak-crypto", "--encrypt", "U", "O", std::to_string(bits)};
  if (bits == 128) args.push_back("--use-aes=n");
  args.insert(args.end(), {"--", original, enc});
  RunResult r = run(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;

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
  ASSERT_EQ(run({"qpdf", "--allow-weak-crypto", "--encrypt", "", "O", "128", "--use-aes=n", "--", original, enc})
                .exit_code,
            0);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), nullptr, nullptr), 1);
  ASSERT_EQ(zorvDecryptPDF(enc.c_str(), dir.file("dec.pdf").c_str(), "", ""), 1);
  EXPECT_EQ(pdf_text(dir.file("dec.pdf")), pdf_text(original));
}

TEST(QpdfEncryptsAes, IsRefused) {
  // Only RC4 is supported: an AES file is recognised as encrypted but never
  // "decrypted" into garbage.
  std::string original = Originals::get().path(Source::ghostscript);
  ASSERT_FALSE(original.empty());
  TempDir dir;
  std::string enc = dir.file("aes.pdf");
  ASSERT_EQ(run({"qpdf", "--object-streams=disable", "--encrypt", "U", "O", "128", "--use-aes=y", "--",
                 original, enc})
                .exit_code,
            0);
  // Marked 1.5 (same length, so the offsets stay right): only the method differs.
  std::string data = read_file(enc);
  ASSERT_EQ(data.compare(0, 8, "%PDF-1.6"), 0);
  data[7] = '5';
  write_file(enc, data);
  std::string before = read_file(enc);
  EXPECT_EQ(zorvIsPDFEncrypted(enc.c_str()), 1);
  EXPECT_EQ(zorvTestEncryptedPDF(enc.c_str(), "O", "U"), 0);
  EXPECT_EQ(zorvDecryptPDF(enc.c_str(), enc.c_str(), "O", "U"), 0);
  EXPECT_EQ(read_file(enc), before);
}

INSTANTIATE_TEST_SUITE_P(Sources, QpdfEncrypts,
                         ::testing::Combine(::testing::ValuesIn(all_sources()), ::testing::Values(40, 128)),
                         [](const auto& p) {
                           return std::string(source_name(std::get<0>(p.param))) + "_" +
                                  std::to_string(std::get<1>(p.param));
                         });

}  // namespace

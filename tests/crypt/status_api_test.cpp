// The status-returning exports: each failure a caller must tell apart comes
// back as its own status, with its own message, and the outcome matches the
// 1/0 functions.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>

#include "crypt/cryvelt.h"
#include "test_support.h"

namespace {

using crypt_test::minimal_pdf;
using crypt_test::read_file;
using crypt_test::TempDir;
using crypt_test::write_file;

TEST(StatusApi, FailuresAreToldApart) {
  TempDir dir;
  std::string plain = dir.file("plain.pdf");
  // A plain file, a 128-bit encryption of it, a GIF with a .pdf name and a damaged copy give each
  // failure its own input.
  write_file(plain, minimal_pdf());
  std::string encrypted = dir.file("encrypted.pdf");
  ASSERT_EQ(cryvelt_encrypt(plain.c_str(), encrypted.c_str(), 128, 60, "owner", "user"), CRYVELT_OK);
  std::string gif = dir.file("picture.pdf");
  write_file(gif, "GIF89a\x01\x00\x01\x00 not a PDF at all");
  std::string damaged = dir.file("damaged.pdf");
  std::string text = read_file(encrypted);
  // The +1 skips the newline so xref points at the keyword. Writing four bytes over it leaves a
  // last table that starts with "xrex".
  size_t xref = text.rfind("\nxref\n") + 1;
  write_file(damaged, text.substr(0, xref) + "xrex" + text.substr(xref + 4));
  std::string out = dir.file("out.pdf");
  // The directories in this path do not exist, so no output can be created there.
  std::string nowhere = dir.file("no/such/dir/out.pdf");

  struct Case {
    const char* name;
    cryvelt_status got;
    cryvelt_status expected;
  } cases[] = {
      {"right password", cryvelt_test_passwords(encrypted.c_str(), "", "user"), CRYVELT_OK},
      {"wrong password", cryvelt_test_passwords(encrypted.c_str(), "x", "y"), CRYVELT_WRONG_PASSWORD},
      {"not a PDF", cryvelt_test_passwords(gif.c_str(), "", "user"), CRYVELT_NOT_PDF},
      {"damaged", cryvelt_test_passwords(damaged.c_str(), "", "user"), CRYVELT_DAMAGED},
      {"missing", cryvelt_test_passwords(dir.file("missing.pdf").c_str(), "", ""), CRYVELT_CANNOT_OPEN_INPUT},
      {"directory", cryvelt_test_passwords(dir.path().c_str(), "", ""), CRYVELT_NOT_REGULAR_FILE},
      {"null input", cryvelt_test_passwords(nullptr, "", ""), CRYVELT_BAD_ARGUMENT},
      {"testing a plain file", cryvelt_test_passwords(plain.c_str(), "", ""), CRYVELT_NOT_ENCRYPTED},
      {"decrypting, wrong password", cryvelt_decrypt(encrypted.c_str(), out.c_str(), "x", "y"), CRYVELT_WRONG_PASSWORD},
      {"decrypting into no directory", cryvelt_decrypt(encrypted.c_str(), nowhere.c_str(), "owner", ""),
       CRYVELT_CANNOT_CREATE_OUTPUT},
      {"encrypting twice", cryvelt_encrypt(encrypted.c_str(), out.c_str(), 40, 60, "o", "u"),
       CRYVELT_ALREADY_ENCRYPTED},
      {"encrypting into no directory", cryvelt_encrypt(plain.c_str(), nowhere.c_str(), 40, 60, "o", "u"),
       CRYVELT_CANNOT_CREATE_OUTPUT},
      {"encrypting a damaged file", cryvelt_encrypt(damaged.c_str(), out.c_str(), 40, 60, "o", "u"), CRYVELT_DAMAGED},
      {"decrypting", cryvelt_decrypt(encrypted.c_str(), out.c_str(), "", "user"), CRYVELT_OK},
  };
  // On a mismatch, the status's message is printed next to the case name.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name << ": " << cryvelt_status_message(c.got);

  // The 1/0 functions agree.
  EXPECT_EQ(zorvTestEncryptedPDF(encrypted.c_str(), "x", "y"), 0);
  // The 1/0 function returns 1 where the status call succeeds and 0 where it reports a wrong
  // password.
  EXPECT_EQ(zorvTestEncryptedPDF(encrypted.c_str(), "", "user"), 1);
}

TEST(StatusApi, QueryEncrypted) {
  TempDir dir;
  std::string plain = dir.file("plain.pdf");
  write_file(plain, minimal_pdf());
  std::string encrypted = dir.file("encrypted.pdf");
  ASSERT_EQ(cryvelt_encrypt(plain.c_str(), encrypted.c_str(), 40, 60, "o", "u"), CRYVELT_OK);
  // Any numbered version is read; a header whose version is no number is not.
  std::string unnumbered = dir.file("unnumbered.pdf");
  write_file(unnumbered, minimal_pdf("x.y"));

  // flag starts at -1 so each check shows that the call wrote it.
  int flag = -1;
  EXPECT_EQ(cryvelt_query_encrypted(encrypted.c_str(), &flag), CRYVELT_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(cryvelt_query_encrypted(plain.c_str(), &flag), CRYVELT_OK);
  EXPECT_EQ(flag, 0);
  flag = -1;
  EXPECT_EQ(cryvelt_query_encrypted(unnumbered.c_str(), &flag), CRYVELT_UNSUPPORTED_VERSION);
  EXPECT_EQ(flag, 0) << "an unreadable file is not reported as encrypted";
  // A null flag pointer is accepted.
  EXPECT_EQ(cryvelt_query_encrypted(plain.c_str(), nullptr), CRYVELT_OK);
}

TEST(StatusApi, WriteFailureIsReportedAndLeavesNoOutput) {
  // A file size limit makes the write fail partway (SIGXFSZ ignored, so the
  // write returns an error instead of killing the process).
  TempDir dir;
  std::string plain = dir.file("plain.pdf");
  // 20000 bytes of content push the output past the 4096-byte limit.
  write_file(plain, minimal_pdf("1.4", std::string(20000, 'x')));
  std::string out = dir.file("out.pdf");
  // The limit is set in a child process so the test process keeps its own limits.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    // Exit code 100 reports that setrlimit itself failed.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    // The status becomes the child's exit code, which WEXITSTATUS reads back as its low 8 bits.
    _exit(cryvelt_encrypt(plain.c_str(), out.c_str(), 128, 60, "o", "u"));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), CRYVELT_WRITE_FAILED);
  // The failed write leaves no partial output behind.
  EXPECT_FALSE(crypt_test::file_exists(out));
}

TEST(StatusApi, EveryStatusHasItsOwnMessage) {
  std::set<std::string> messages;
  // Walks the integer values from CRYVELT_OK to CRYVELT_PASSWORD_NOT_ALLOWED.
  for (int s = CRYVELT_OK; s <= CRYVELT_PASSWORD_NOT_ALLOWED; s++) {
    const char* m = cryvelt_status_message(static_cast<cryvelt_status>(s));
    ASSERT_NE(m, nullptr);
    // insert returns false for a message already seen, which marks a shared message.
    EXPECT_TRUE(messages.insert(m).second) << "status " << s << " shares its message: " << m;
  }
  EXPECT_STREQ(cryvelt_status_message(CRYVELT_WRONG_PASSWORD), "the passwords do not open the file");
  // A value outside the known statuses gets the fallback message.
  EXPECT_STREQ(cryvelt_status_message(static_cast<cryvelt_status>(999)), "unknown status");
}

}  // namespace

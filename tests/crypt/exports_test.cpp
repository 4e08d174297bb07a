// The exported functions' contract beyond the round trips: refusals never
// touch the input or leave files behind, in-place rewriting keeps the file's
// mode and links, file identifiers, and the shape of what is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "crypt/cryvelt.h"
#include "crypt/pdf_document.h"
#include "test_support.h"

namespace {

using crypt_test::file_exists;
using crypt_test::minimal_pdf;
using crypt_test::read_file;
using crypt_test::run;
using crypt_test::TempDir;
using crypt_test::write_file;

// Collects entry names into a set, so before-and-after comparisons ignore order and still show any
// leftover temporary file.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// A parse failure is recorded as a non-fatal expectation, and the possibly incomplete document is
// still returned.
cryvelt::PdfDocument parse_file(const std::string& path) {
  cryvelt::PdfDocument doc;
  EXPECT_EQ(cryvelt::pdf_parse(read_file(path), &doc), cryvelt::Status::ok) << path;
  return doc;
}

// The search resumes one character past each match, so overlapping occurrences are counted too.
int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

TEST(Exports, RefusalsLeaveEverythingAsItWas) {
  TempDir dir;
  std::string plain = dir.file("plain.pdf");
  write_file(plain, minimal_pdf());
  std::string encrypted = dir.file("encrypted.pdf");
  write_file(encrypted, minimal_pdf());
  // Encrypting with the same path as input and output produces the already-encrypted file that the
  // "encrypting twice" case needs.
  ASSERT_EQ(zorvCryvelt(encrypted.c_str(), encrypted.c_str(), 128, 60, "o", "u"), 1);
  std::string bad_version = dir.file("bad-version.pdf");
  write_file(bad_version, minimal_pdf("x.y"));
  std::string truncated = dir.file("truncated.pdf");
  std::string whole = minimal_pdf();
  // Drops the last 7 bytes, which the case table relies on to remove the %%EOF marker.
  write_file(truncated, whole.substr(0, whole.size() - 7));
  std::string xref_stream = dir.file("xref-stream.pdf");
  // qpdf rewrites the plain file with object streams, and version 1.5 is forced so that a
  // cross-reference stream is allowed.
  ASSERT_EQ(run({"qpdf", "--object-streams=generate", "--force-version=1.5", plain, xref_stream}).exit_code, 0);
  std::string damaged_objstm = dir.file("damaged-objstm.pdf");
  std::string objstm = read_file(xref_stream);
  size_t type_at = objstm.find("/Type /ObjStm");
  ASSERT_NE(type_at, std::string::npos);
  // "/Type /ObjStm" is 13 characters and the replacement has the same length, so every byte offset
  // stays valid and only the stream's type becomes unrecognised.
  objstm.replace(type_at, 13, "/Type /ObjStX");
  write_file(damaged_objstm, objstm);
  // Removing the intermediate file keeps the directory down to the fixtures that the listings
  // compare.
  std::remove(xref_stream.c_str());

  struct Case {
    const char* name;
    std::string path;
    // Each call uses one path as both input and output, so a refusal that wrote anyway would show
    // up as changed bytes.
    int (*call)(const char* path);
  } cases[] = {
      {"unreadable version", bad_version, [](const char* p) { return zorvCryvelt(p, p, 40, 60, "o", "u"); }},
      {"damaged object stream", damaged_objstm, [](const char* p) { return zorvCryvelt(p, p, 40, 60, "o", "u"); }},
      {"no %%EOF", truncated, [](const char* p) { return zorvCryvelt(p, p, 40, 60, "o", "u"); }},
      {"encrypting twice", encrypted, [](const char* p) { return zorvCryvelt(p, p, 40, 60, "o", "u"); }},
      {"decrypting a plain file", plain, [](const char* p) { return zorvDecryptPDF(p, p, "o", "u"); }},
      {"wrong passwords", encrypted, [](const char* p) { return zorvDecryptPDF(p, p, "x", "y"); }},
      {"testing a plain file", plain, [](const char* p) { return zorvTestEncryptedPDF(p, "o", "u"); }},
      {"detecting an unreadable file", bad_version, [](const char* p) { return zorvIsPDFEncrypted(p); }},
  };
  for (auto& c : cases) {
    std::string before = read_file(c.path);
    auto files = listing(dir.path());
    // Each refusal must return 0, leave the bytes identical, and neither add nor remove a
    // directory entry.
    EXPECT_EQ(c.call(c.path.c_str()), 0) << c.name;
    EXPECT_EQ(read_file(c.path), before) << c.name;
    EXPECT_EQ(listing(dir.path()), files) << c.name << ": no file left behind";
  }
  // A file that cannot be read is reported as not encrypted rather than as an error value.
  EXPECT_EQ(zorvIsPDFEncrypted(damaged_objstm.c_str()), 0) << "unreadable counts as not encrypted";
}

TEST(Exports, NullAndMissingArguments) {
  TempDir dir;
  std::string plain = dir.file("plain.pdf");
  write_file(plain, minimal_pdf());
  EXPECT_EQ(zorvCryvelt(nullptr, plain.c_str(), 40, 60, "o", "u"), 0);
  EXPECT_EQ(zorvCryvelt(plain.c_str(), nullptr, 40, 60, "o", "u"), 0);
  EXPECT_EQ(zorvDecryptPDF(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(zorvIsPDFEncrypted(nullptr), 0);
  EXPECT_EQ(zorvTestEncryptedPDF(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(zorvIsPDFEncrypted(dir.file("missing.pdf").c_str()), 0);
  EXPECT_EQ(zorvIsPDFEncrypted(dir.path().c_str()), 0) << "a directory";
  // An output path under a missing directory is refused.
  EXPECT_EQ(zorvCryvelt(plain.c_str(), dir.file("no/such/dir/out.pdf").c_str(), 40, 60, "o", "u"), 0);
  // Null passwords are empty ones.
  std::string out = dir.file("out.pdf");
  // The null passwords are passed both when encrypting and when testing, and the output's text
  // must match the plain input's.
  ASSERT_EQ(zorvCryvelt(plain.c_str(), out.c_str(), 128, 60, nullptr, nullptr), 1);
  EXPECT_EQ(zorvTestEncryptedPDF(out.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(crypt_test::pdf_text(out), crypt_test::pdf_text(plain));
}

// Runs `fn` in a child process and returns its result (-1 when it died).
// Under root the child runs as "nobody", for whom directory permissions hold.
int as_unprivileged(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    // The group is changed before the user, because once setuid drops root the process may no
    // longer change its group. Status 100 is non-zero, so a failed drop makes the read-only test
    // skip.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    // _exit stops the child from running the parent's exit handlers or flushing the stdio buffers
    // it copied. Only the low 8 bits of fn's result survive as the exit status.
    _exit(fn());
  }
  int status = 0;
  // Returns -1 when fork fails, waitpid fails, or the child ended by a signal.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Exports, ReadOnlyDirectoryLeavesTheFileIntact) {
  TempDir dir;
  // 0755 lets the unprivileged user enter the temporary directory.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string sub = dir.file("ro");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string pdf = sub + "/doc.pdf";
  write_file(pdf, minimal_pdf());
  // The file itself is world-writable, so only the directory's permissions stand in the way of the
  // replacement.
  ASSERT_EQ(chmod(pdf.c_str(), 0666), 0);
  // In a 0555 directory no entries can be created, renamed or removed, except by a process that
  // bypasses permission checks.
  ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
  std::string probe = sub + "/probe";
  // The probe runs as the same unprivileged child the real call uses. If that child can still
  // create a file, the test cannot show anything here and is skipped.
  int can_create = as_unprivileged([&] {
    FILE* f = fopen(probe.c_str(), "w");
    if (f) fclose(f);
    return f ? 1 : 0;
  });
  if (can_create != 0) {
    unlink(probe.c_str());
    chmod(sub.c_str(), 0755);
    GTEST_SKIP() << "files can be created in a read-only directory here";
  }
  std::string before = read_file(pdf);
  // The in-place encryption must return 0 even though the file itself is writable.
  EXPECT_EQ(as_unprivileged([&] { return zorvCryvelt(pdf.c_str(), pdf.c_str(), 128, 60, "o", "u"); }), 0);
  EXPECT_EQ(read_file(pdf), before);
  // No temporary file may appear in the read-only directory.
  EXPECT_EQ(listing(sub), (std::set<std::string>{"doc.pdf"}));
  // Write permission is given back, since deleting the directory's contents needs it.
  chmod(sub.c_str(), 0755);
}

// Runs `fn` in a child process; its result, or -1 when it died or was still
// running after `seconds` (it is then killed).
int in_child_with_limit(const std::function<int()>& fn, int seconds) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  if (pid < 0) return -1;
  int status = 0;
  pid_t done = 0;
  // Polls every 20 ms, seconds * 50 times, so a limit of 20 gives 1000 polls, about 20 seconds.
  for (int waited = 0; (done = waitpid(pid, &status, WNOHANG)) == 0 && waited < seconds * 50; waited++) usleep(20000);
  // A child still running at the limit is killed and then reaped, so no zombie is left.
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  // done can be -1 when waitpid fails, and that is reported as -1 too.
  return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Exports, SpecialFilesAreRefusedWithoutWaiting) {
  // Opening a FIFO for reading waits for a writer, and a device may never
  // end (/dev/null stands for devices here: it ends at once if read).
  TempDir dir;
  std::string fifo = dir.file("fifo.pdf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string out = dir.file("out.pdf");
  for (const std::string& input : {fifo, std::string("/dev/null")}) {
    const char* in = input.c_str();
    // Adding 10 means only a prompt refusal (result 0) gives status 10. An accepting result gives
    // 11, and a killed or crashed child gives -1.
    EXPECT_EQ(in_child_with_limit([&] { return 10 + zorvIsPDFEncrypted(in); }, 20), 10) << input;
    EXPECT_EQ(in_child_with_limit([&] { return 10 + zorvCryvelt(in, out.c_str(), 128, 60, "o", "u"); }, 20), 10)
        << input;
    EXPECT_EQ(in_child_with_limit([&] { return 10 + zorvTestEncryptedPDF(in, "o", "u"); }, 20), 10) << input;
  }
  // Neither special input may produce the output file.
  EXPECT_FALSE(file_exists(out));
}

TEST(Exports, InPlaceKeepsModeAndFollowsLinks) {
  TempDir dir;
  std::string target = dir.file("target.pdf");
  write_file(target, minimal_pdf());
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  std::string link = dir.file("link.pdf");
  // The link target is relative, so it resolves against the link's own directory.
  ASSERT_EQ(symlink("target.pdf", link.c_str()), 0);

  ASSERT_EQ(zorvCryvelt(link.c_str(), link.c_str(), 40, 60, "o", "u"), 1);
  struct stat st;
  // lstat looks at the link itself, while stat follows it to the real file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(zorvIsPDFEncrypted(target.c_str()), 1);
  // Only the link and its target remain: no temporary file, and the link was not replaced by a
  // regular file.
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"link.pdf", "target.pdf"}));
}

TEST(Exports, FileIdentifiers) {
  TempDir dir;
  // Without an /ID each encryption gets a fresh random one (so equal
  // passwords never give two files the same key); both elements are equal.
  std::string plain = dir.file("plain.pdf");
  write_file(plain, minimal_pdf());
  std::string a = dir.file("a.pdf"), b = dir.file("b.pdf");
  ASSERT_EQ(zorvCryvelt(plain.c_str(), a.c_str(), 128, 60, "o", "u"), 1);
  ASSERT_EQ(zorvCryvelt(plain.c_str(), b.c_str(), 128, 60, "o", "u"), 1);
  std::string id_a = parse_file(a).file_id, id_b = parse_file(b).file_id;
  // The identifier is 16 bytes.
  EXPECT_EQ(id_a.size(), 16u);
  EXPECT_NE(id_a, id_b);
  std::string trailer = read_file(a).substr(read_file(a).rfind("trailer"));
  size_t open = trailer.find("/ID[<") + 5;
  // Adding 5 skips "/ID[<". The first element is 32 hex digits followed by "><", so the second
  // starts at open + 34, and equal substrings mean both elements are the same.
  EXPECT_EQ(trailer.substr(open, 32), trailer.substr(open + 34, 32)) << trailer;

  // A file with an /ID keeps its first element, through encryption and back.
  std::string with_id = dir.file("with-id.pdf");
  std::string pdf = minimal_pdf();
  // The 7 characters of "/Size 7" are replaced by themselves plus an /ID, which puts the
  // identifier pair into the trailer.
  pdf.replace(pdf.find("/Size 7"), 7,
              "/Size 7 /ID [<00112233445566778899AABBCCDDEEFF><FFEEDDCCBBAA99887766554433221100>]");
  write_file(with_id, pdf);
  std::string enc = dir.file("enc.pdf"), dec = dir.file("dec.pdf");
  ASSERT_EQ(zorvCryvelt(with_id.c_str(), enc.c_str(), 40, 60, "o", "u"), 1);
  EXPECT_EQ(parse_file(enc).file_id, parse_file(with_id).file_id);
  // The encrypted file repeats the original first element in both positions, so the original
  // second element is gone.
  EXPECT_NE(read_file(enc).find("/ID[<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>]"),
            std::string::npos);
  // Decrypts with only the owner password, giving the user password as empty.
  ASSERT_EQ(zorvDecryptPDF(enc.c_str(), dec.c_str(), "o", ""), 1);
  EXPECT_EQ(parse_file(dec).file_id, parse_file(with_id).file_id);
}

TEST(Exports, WrittenFileShape) {
  TempDir dir;
  std::string in = dir.file("in.pdf");
  write_file(in, crypt_test::incremental_pdf());
  std::string enc = dir.file("enc.pdf");
  ASSERT_EQ(zorvCryvelt(in.c_str(), enc.c_str(), 40, 60, "owner", "user"), 1);
  std::string data = read_file(enc);
  // "%PDF-1.4\n" takes positions 0 to 8, so searching for '\n' from 9 finds the end of the second
  // line. The check therefore covers both header lines.
  EXPECT_EQ(data.substr(0, data.find('\n', 9) + 1), "%PDF-1.4\n%Lumetra PDF engine 1.0\n");
  // The incremental input's revisions are merged into a single body and a single table, with no
  // /Prev link back.
  EXPECT_EQ(count(data, "\nxref\n"), 1) << "one body, one cross-reference table";
  EXPECT_EQ(count(data, "/Prev"), 0);
  // The encryption dictionary is matched as exact text, so key order and line breaks are part of
  // the contract.
  EXPECT_NE(data.find("/Filter /Standard\n/V 2\n/Length 40\n/R 2\n/P -4\n"), std::string::npos);
  EXPECT_NE(data.find("/Encrypt 8 0 R"), std::string::npos);

  // The newest revision's objects, readable by qpdf.
  EXPECT_EQ(run({"qpdf", "--check", "--password=user", enc}).exit_code, 0);
  std::string info = run({"pdfinfo", "-upw", "user", enc}).out;
  EXPECT_NE(info.find("New title"), std::string::npos) << info;

  // Decrypted, there is no /Encrypt left.
  std::string dec = dir.file("dec.pdf");
  ASSERT_EQ(zorvDecryptPDF(enc.c_str(), dec.c_str(), "", "user"), 1);
  std::string plain = read_file(dec);
  // Only the last trailer is searched, so an /Encrypt elsewhere would not count.
  EXPECT_EQ(plain.substr(plain.rfind("trailer")).find("/Encrypt"), std::string::npos);
  EXPECT_NE(plain.find("7 0 obj\n<6578747261>\nendobj"), std::string::npos) << "strings come back as hex";
  EXPECT_EQ(run({"qpdf", "--check", dec}).exit_code, 0);
}

TEST(Exports, TestingWritesNothing) {
  TempDir dir;
  std::string pdf = dir.file("doc.pdf");
  write_file(pdf, minimal_pdf());
  ASSERT_EQ(zorvCryvelt(pdf.c_str(), pdf.c_str(), 128, 60, "o", "u"), 1);
  auto files = listing(dir.path());
  std::string before = read_file(pdf);
  // The owner password works alone in the owner slot, and the user password works alone in the
  // user slot.
  EXPECT_EQ(zorvTestEncryptedPDF(pdf.c_str(), "o", ""), 1);
  EXPECT_EQ(zorvTestEncryptedPDF(pdf.c_str(), "", "u"), 1);
  EXPECT_EQ(zorvTestEncryptedPDF(pdf.c_str(), "", "o"), 0) << "the owner password is not a user password";
  // The test calls leave the directory listing and the file's bytes unchanged.
  EXPECT_EQ(listing(dir.path()), files);
  EXPECT_EQ(read_file(pdf), before);
}

TEST(Exports, EmptyOwnerPasswordIsTheUserPassword) {
  TempDir dir;
  std::string pdf = dir.file("doc.pdf");
  write_file(pdf, minimal_pdf());
  // The owner password is empty and the user password is "secret"; the permission argument is 0.
  ASSERT_EQ(zorvCryvelt(pdf.c_str(), pdf.c_str(), 128, 0, "", "secret"), 1);
  // With an empty owner password, "secret" also opens the file as the owner password.
  EXPECT_EQ(zorvTestEncryptedPDF(pdf.c_str(), "secret", ""), 1) << "usable as the owner password";
  std::string json = run({"qpdf", "--json", "--json-key=encrypt", "--password=secret", pdf}).out;
  // qpdf confirms independently that "secret" matches as the owner password.
  EXPECT_NE(json.find("\"ownerpasswordmatched\": true"), std::string::npos) << json;
}

}  // namespace

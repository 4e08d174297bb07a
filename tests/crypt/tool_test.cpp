// cryvelt-tool as a user runs it: passwords from the environment or standard
// input only, messages and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using crypt_test::minimal_pdf;
using crypt_test::read_file;
using crypt_test::run;
using crypt_test::RunResult;
using crypt_test::TempDir;
using crypt_test::write_file;

// The path of the program under test comes from the CRYPT_TEST_TOOL macro.
const std::string kTool = CRYPT_TEST_TOOL;

TEST(Tool, HelpDocumentsPasswordSources) {
  RunResult r = run({kTool, "--help"});
  EXPECT_EQ(r.exit_code, 0);
  // The help text must name both environment variables and the stdin option, since those are the
  // password sources the tool accepts.
  EXPECT_NE(r.out.find("CRYVELT_USER_PASSWORD"), std::string::npos);
  EXPECT_NE(r.out.find("CRYVELT_OWNER_PASSWORD"), std::string::npos);
  EXPECT_NE(r.out.find("--passwords-from-stdin"), std::string::npos);
}

TEST(Tool, UsageErrors) {
  TempDir dir;
  std::string pdf = dir.file("doc.pdf");
  write_file(pdf, minimal_pdf());
  // Each list is a usage error: no command, an unknown command, a missing file, a password given
  // on the command line, a bad or missing --bits value, an unknown right, or an extra operand.
  for (auto args : std::vector<std::vector<std::string>>{
           {},
           {"frobnicate", pdf},
           {"encrypt"},
           {"encrypt", "--password=secret", pdf},
           {"encrypt", "--user-password", "secret", pdf},
           {"encrypt", "--bits", "64", pdf},
           {"encrypt", "--bits", "aes40", pdf},
           {"encrypt", pdf, "--bits"},
           {"decrypt", "--no-password", pdf},
           {"encrypt", "--allow", "print,fly", pdf},
           {"test", pdf, pdf},
       }) {
    args.insert(args.begin(), kTool);
    RunResult r = run(args);
    // args.size() in the failure message tells the failing cases apart.
    EXPECT_EQ(r.exit_code, 2) << args.size();
    EXPECT_NE(r.err.find("cryvelt-tool:"), std::string::npos);
  }
  // No rejected command may touch the input file.
  EXPECT_EQ(read_file(pdf), minimal_pdf());
}

TEST(Tool, EncryptTestDecrypt) {
  TempDir dir;
  std::string pdf = dir.file("doc.pdf");
  write_file(pdf, minimal_pdf());
  const std::vector<std::string> env = {"CRYVELT_USER_PASSWORD=user pw", "CRYVELT_OWNER_PASSWORD=owner pw"};

  // is-encrypted answers through its exit code: 1 for a plain file, 0 for an encrypted one.
  EXPECT_EQ(run({kTool, "is-encrypted", pdf}).exit_code, 1);
  RunResult r = run({kTool, "encrypt", "--bits", "40", "--allow", "print,copy", pdf}, "", env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(run({kTool, "is-encrypted", pdf}).exit_code, 0);
  std::string json = run({"qpdf", "--json", "--json-key=encrypt", "--password=user pw", pdf}).out;
  // -44 is the permission value this test expects for print and copy under 40-bit RC4, which qpdf
  // reports as revision 2.
  EXPECT_NE(json.find("\"P\": -44"), std::string::npos) << json;
  EXPECT_NE(json.find("\"R\": 2"), std::string::npos) << json;

  // Encrypting a file that is already encrypted is a refusal with exit 1, not a usage error with
  // exit 2.
  r = run({kTool, "encrypt", pdf}, "", env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("already encrypted"), std::string::npos) << r.err;

  // Either password alone is enough for test to open the file.
  EXPECT_EQ(run({kTool, "test", pdf}, "", {"CRYVELT_USER_PASSWORD=user pw"}).exit_code, 0);
  EXPECT_EQ(run({kTool, "test", pdf}, "", {"CRYVELT_OWNER_PASSWORD=owner pw"}).exit_code, 0);
  r = run({kTool, "test", pdf}, "", {"CRYVELT_USER_PASSWORD=nope"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("passwords do not open"), std::string::npos) << r.err;

  // Standard input: first line the user password, second the owner password.
  std::string out = dir.file("plain.pdf");
  // The empty first line means no user password, so the owner password alone has to decrypt the
  // file.
  r = run({kTool, "decrypt", "--passwords-from-stdin", pdf, out}, "\nowner pw\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(run({kTool, "is-encrypted", out}).exit_code, 1);
  // qpdf --check confirms the decrypted output is still a well-formed PDF.
  EXPECT_EQ(run({"qpdf", "--check", out}).exit_code, 0);
}

TEST(Tool, MethodsAndTextPasswords) {
  TempDir dir;
  const std::string cyrillic = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";
  struct Case {
    std::vector<std::string> bits;  // the option, if any
    const char* revision;
    const char* method;
  } cases[] = {
      {{}, "R = 6", "AESv3"},
      {{"--bits", "256"}, "R = 6", "AESv3"},
      {{"--bits", "aes128"}, "R = 4", "AESv2"},
      {{"--bits", "128"}, "R = 3", "RC4"},
      {{"--bits", "40"}, "R = 2", "RC4"},
  };
  // Each case maps a --bits choice to the security handler revision and method that qpdf reports;
  // with no option the tool uses AES-256, revision 6.
  for (const Case& c : cases) {
    std::string pdf = dir.file("doc.pdf");
    write_file(pdf, minimal_pdf());
    std::vector<std::string> args = {kTool, "encrypt"};
    args.insert(args.end(), c.bits.begin(), c.bits.end());
    args.push_back(pdf);
    // c.bits[1] is the value that follows --bits and serves only to label failures.
    const char* shown = c.bits.empty() ? "default" : c.bits[1].c_str();
    // The time limit makes a tool that blocks on standard input fail the test instead of hanging
    // the suite.
    RunResult r = run(args, "p\xC3\xA4sswort\nowner\n", {}, 60);
    // Without --passwords-from-stdin nothing is read: no password given.
    EXPECT_EQ(r.exit_code, 2) << shown;
    // The flag goes right after kTool and "encrypt", ahead of --bits and the file.
    args.insert(args.begin() + 2, "--passwords-from-stdin");
    r = run(args, "p\xC3\xA4sswort\nowner\n", {}, 60);
    ASSERT_EQ(r.exit_code, 0) << shown << ": " << r.err;
    // Every method in the table accepts this password, the RC4 ones included.
    std::string info = run({"qpdf", "--show-encryption", "--password=p\xC3\xA4sswort", pdf}).out;
    EXPECT_NE(info.find(c.revision), std::string::npos) << shown << ": " << info;
    if (std::string(c.method) != "RC4") {  // qpdf names the method of crypt filters only
      EXPECT_NE(info.find(std::string("stream encryption method: ") + c.method), std::string::npos) << info;
    }

    // A password that PDFDocEncoding cannot hold is refused, pointing to
    // AES-256, and leaves the file alone; AES-256 takes it.
    write_file(pdf, minimal_pdf());
    // args still carries --passwords-from-stdin from the step above.
    r = run(args, cyrillic + "\nowner\n", {}, 60);
    if (std::string(c.method) == "AESv3") {
      EXPECT_EQ(r.exit_code, 0) << shown << ": " << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 2) << shown;
      EXPECT_NE(r.err.find("256-bit AES"), std::string::npos) << r.err;
      EXPECT_EQ(read_file(pdf), minimal_pdf()) << shown;
    }
  }
}

// A header version of "x.y" makes the input unreadable (exit 3, naming the version); a missing
// input also exits with 3.
TEST(Tool, UnreadableInput) {
  TempDir dir;
  std::string pdf = dir.file("vxy.pdf");
  write_file(pdf, minimal_pdf("x.y"));
  RunResult r = run({kTool, "is-encrypted", pdf});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("version"), std::string::npos) << r.err;
  EXPECT_EQ(run({kTool, "encrypt", dir.file("missing.pdf")}, "", {"CRYVELT_USER_PASSWORD=u"}).exit_code, 3);
}

TEST(Tool, SpecialFilesAreRefusedWithoutWaiting) {
  TempDir dir;
  std::string fifo = dir.file("fifo.pdf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> env = {"CRYVELT_USER_PASSWORD=u", "CRYVELT_OWNER_PASSWORD=o"};
  // A FIFO, a character device and a directory must all be refused before anything is read.
  // Opening a FIFO for reading blocks while it has no writer, so the 20-second limit and timed_out
  // turn a wait into a failure instead of a hang.
  for (const std::string& input : {fifo, std::string("/dev/null"), dir.path()}) {
    for (const char* command : {"is-encrypted", "encrypt", "test"}) {
      std::vector<std::string> args = {kTool, command, input};
      // encrypt is given an output path so the check after the loop can confirm that no refusal
      // creates it.
      if (std::string(command) == "encrypt") args.push_back(dir.file("out.pdf"));
      RunResult r = run(args, "", env, 20);
      EXPECT_FALSE(r.timed_out) << command << " " << input;
      EXPECT_EQ(r.exit_code, 3) << command << " " << input;
      EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(crypt_test::file_exists(dir.file("out.pdf")));
}

// Encryption that would protect less than it seems to is refused unless the
// weaker form is asked for explicitly.
TEST(Tool, EncryptRefusesToWeakenProtection) {
  TempDir dir;
  std::string pdf = dir.file("doc.pdf");
  const struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string user, owner;  // empty: not set
    int exit_code;
    const char* message;  // in the refusal
  } cases[] = {
      {"no password at all", {}, "", "", 2, "--no-password"},
      {"empty passwords from standard input", {"--passwords-from-stdin"}, "", "", 2, "--no-password"},
      {"rights restricted without an owner password", {"--allow", "print"}, "u", "", 2, "owner password"},
      {"rights restricted with owner = user", {"--allow", "none"}, "same", "same", 2, "owner password"},
      {"--no-password restricting rights", {"--no-password", "--allow", "copy"}, "", "", 2, "owner password"},
      {"--no-password with a password", {"--no-password"}, "u", "", 2, "conflicts"},
      {"no password, asked for", {"--no-password"}, "", "", 0, ""},
      {"user password only, all rights", {}, "u", "", 0, ""},
      {"owner password only, restricted", {"--allow", "print"}, "", "o", 0, ""},
      {"distinct passwords, restricted", {"--allow", "print,copy"}, "u", "o", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(pdf, minimal_pdf());
    std::vector<std::string> args = {kTool, "encrypt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(pdf);
    // Only the stdin case sends passwords on standard input. Otherwise nonempty passwords go into
    // the environment, and empty ones stay unset.
    bool from_stdin = !c.options.empty() && c.options[0] == "--passwords-from-stdin";
    std::vector<std::string> env;
    if (!from_stdin && !c.user.empty()) env.push_back("CRYVELT_USER_PASSWORD=" + c.user);
    if (!from_stdin && !c.owner.empty()) env.push_back("CRYVELT_OWNER_PASSWORD=" + c.owner);
    // Both lines are sent even when empty, so the stdin case feeds "\n\n".
    RunResult r = run(args, from_stdin ? c.user + "\n" + c.owner + "\n" : "", env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code != 0) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_TRUE(read_file(pdf) == minimal_pdf()) << "a refusal leaves the file alone";
      continue;
    }
    // What was written grants what was asked: the user password opens the
    // file, and a restriction holds for it.
    std::string json = run({"qpdf", "--json", "--json-key=encrypt", "--password=" + c.user, pdf}).out;
    EXPECT_NE(json.find("\"encrypted\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"userpasswordmatched\": true"), std::string::npos) << json;
    bool restricted = std::find(c.options.begin(), c.options.end(), "--allow") != c.options.end();
    // ownerpasswordmatched must be true exactly when --allow was absent. An unrestricted file then
    // opens with full rights under the user password, and a restricted one does not.
    EXPECT_EQ(json.find("\"ownerpasswordmatched\": true") == std::string::npos, restricted) << json;
  }
}

TEST(Tool, FileNamesCannotForgeLines) {
  TempDir dir;
  // The file name holds a newline followed by text that imitates another output line.
  std::string pdf = dir.file("a.pdf\nb.pdf: encrypted");
  write_file(pdf, minimal_pdf());
  RunResult r = run({kTool, "is-encrypted", pdf});
  EXPECT_EQ(r.exit_code, 1);
  // The tool prints the newline as a backslash and "n", so one name still yields exactly one line
  // on stdout and on stderr.
  EXPECT_EQ(r.out, dir.path() + "/a.pdf\\nb.pdf: encrypted: not encrypted\n");
  r = run({kTool, "test", pdf});
  EXPECT_EQ(r.err, "cryvelt-tool: " + dir.path() + "/a.pdf\\nb.pdf: encrypted: the file is not encrypted\n");
}

}  // namespace

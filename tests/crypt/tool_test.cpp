// cryvelt-tool as a user runs it: passwords from the environment or standard
// input only, messages and exit codes.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using crypt_test::minimal_pdf;
using crypt_test::read_file;
using crypt_test::run;
using crypt_test::RunResult;
using crypt_test::TempDir;
using crypt_test::write_file;

const std::string kTool = CRYPT_TEST_TOOL;

TEST(Tool, HelpDocumentsPasswordSources) {
  RunResult r = run({kTool, "--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("CRYVELT_USER_PASSWORD"), std::string::npos);
  EXPECT_NE(r.out.find("CRYVELT_OWNER_PASSWORD"), std::string::npos);
  EXPECT_NE(r.out.find("--passwords-from-stdin"), std::string::npos);
}

TEST(Tool, UsageErrors) {
  TempDir dir;
  std::string pdf = dir.file("doc.pdf");
  write_file(pdf, minimal_pdf());
  for (auto args : std::vector<std::vector<std::string>>{
           {},
           {"frobnicate", pdf},
           {"encrypt"},
           {"encrypt", "--password=secret", pdf},
           {"encrypt", "--user-password", "secret", pdf},
           {"encrypt", "--bits", "64", pdf},
           {"encrypt", "--allow", "print,fly", pdf},
           {"test", pdf, pdf},
       }) {
    args.insert(args.begin(), kTool);
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 2) << args.size();
    EXPECT_NE(r.err.find("cryvelt-tool:"), std::string::npos);
  }
  EXPECT_EQ(read_file(pdf), minimal_pdf());
}

TEST(Tool, EncryptTestDecrypt) {
  TempDir dir;
  std::string pdf = dir.file("doc.pdf");
  write_file(pdf, minimal_pdf());
  const std::vector<std::string> env = {"CRYVELT_USER_PASSWORD=user pw", "CRYVELT_OWNER_PASSWORD=owner pw"};

  EXPECT_EQ(run({kTool, "is-encrypted", pdf}).exit_code, 1);
  RunResult r = run({kTool, "encrypt", "--bits", "40", "--allow", "print,copy", pdf}, "", env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(run({kTool, "is-encrypted", pdf}).exit_code, 0);
  std::string json = run({"qpdf", "--json", "--json-key=encrypt", "--password=user pw", pdf}).out;
  EXPECT_NE(json.find("\"P\": -44"), std::string::npos) << json;
  EXPECT_NE(json.find("\"R\": 2"), std::string::npos) << json;

  r = run({kTool, "encrypt", pdf}, "", env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("already encrypted"), std::string::npos) << r.err;

  EXPECT_EQ(run({kTool, "test", pdf}, "", {"CRYVELT_USER_PASSWORD=user pw"}).exit_code, 0);
  EXPECT_EQ(run({kTool, "test", pdf}, "", {"CRYVELT_OWNER_PASSWORD=owner pw"}).exit_code, 0);
  r = run({kTool, "test", pdf}, "", {"CRYVELT_USER_PASSWORD=nope"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("passwords do not open"), std::string::npos) << r.err;

  // Standard input: first line the user password, second the owner password.
  std::string out = dir.file("plain.pdf");
  r = run({kTool, "decrypt", "--passwords-from-stdin", pdf, out}, "\nowner pw\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(run({kTool, "is-encrypted", out}).exit_code, 1);
  EXPECT_EQ(run({"qpdf", "--check", out}).exit_code, 0);
}

TEST(Tool, UnreadableInput) {
  TempDir dir;
  std::string pdf = dir.file("v16.pdf");
  write_file(pdf, minimal_pdf("1.6"));
  RunResult r = run({kTool, "is-encrypted", pdf});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("version"), std::string::npos) << r.err;
  EXPECT_EQ(run({kTool, "encrypt", dir.file("missing.pdf")}).exit_code, 3);
}

}  // namespace

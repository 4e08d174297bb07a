// The PDF rewrite through Ghostscript run for real: which runs rewrite, what
// Ghostscript is given, and what is left when it fails.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

class VorlentRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path() / "data");
    fs::copy_file(fs::path(SAMPLES_DIR) / "letter-g4.tif", dir_.path() / "letter.tif");
    fs::copy_file(fs::path(SAMPLES_DIR) / "photo.jpg", dir_.path() / "photo.jpg");
    std::string output;
    ASSERT_EQ(vorlent({"-o", "two.pdf", "letter.tif", "photo.jpg"}, &output), 0) << output;
    ASSERT_EQ(pages("two.pdf"), 2);
  }

  std::string path(const std::string& relative) const { return dir_.file(relative); }

  // Runs vorlent in the test's directory; output gets its standard output
  // and error.
  int vorlent(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> command = {VORLENT_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return test_support::run(command, output, {"LUMETRA_ROOT=" + path("data")}, dir_.path().string());
  }

  // The page count pdfinfo reads; -1 when it cannot read the file.
  int pages(const std::string& relative) { return test_support::pdf_page_count(path(relative)); }

  std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_{"vorlent-rewrite"};
};

TEST_F(VorlentRewriteTest, FileNamesNeverBecomeCommands) {
  // Each name would have Ghostscript create MARKER: an output that pipes
  // into a command, and an input read as an argument file that turns SAFER
  // off and writes a file.
  write_file(path("args.pdf"), "-dNOSAFER -c (MARKER) (w) file closefile\n");
  fs::copy_file(path("two.pdf"), path("@args.pdf"));
  struct Case {
    std::string output;
    std::string input;
  } cases[] = {
      {"|touch MARKER", "two.pdf"},
      {"%pipe%touch MARKER", "two.pdf"},
      {"out.pdf", "@args.pdf"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(vorlent({"-o", c.output, c.input}, &output), 0) << c.output << " " << c.input << "\n" << output;
    EXPECT_EQ(output, "");
    EXPECT_FALSE(fs::exists(path("MARKER"))) << c.output << " " << c.input;
    EXPECT_EQ(pages(c.output), 2) << "the names are files: " << c.output;
    fs::remove(path("MARKER"));
  }
}

TEST_F(VorlentRewriteTest, APdfAmongOtherInputsIsReportedAndTheRestConverted) {
  std::string output;
  EXPECT_EQ(vorlent({"-o", "out.pdf", "letter.tif", "two.pdf"}, &output), 0);
  EXPECT_EQ(output.find("[OK] letter.tif\n[failed] two.pdf\nTickCount = "), 0u) << output;
  EXPECT_EQ(pages("out.pdf"), 1);
}

TEST_F(VorlentRewriteTest, AFailedRewriteEndsWithOneAndLeavesTheOutputAlone) {
  write_file(path("out.pdf"), "an earlier document");
  write_file(path("bad.pdf"), "garbage, not a PDF\n");
  std::vector<std::string> before = listing();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-o", "out.pdf", "bad.pdf"}, "[failed] bad.pdf\n"},
      {{"-o", "out.pdf", "missing.pdf"}, "[failed] missing.pdf\n"},
      {{"-o", "no/such/dir/out.pdf", "two.pdf"}, "cannot open output file no/such/dir/out.pdf.\n"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(vorlent(c.args, &output), 1) << c.args[1] << " " << c.args[2];
    // Ghostscript's own complaints may come first.
    ASSERT_GE(output.size(), c.message.size()) << output;
    EXPECT_EQ(output.substr(output.size() - c.message.size()), c.message) << output;
    EXPECT_EQ(read_file(path("out.pdf")), "an earlier document");
    EXPECT_EQ(listing(), before) << "no temporary file is left";
  }
}

// A PDF is never rewritten onto itself: the run is refused before
// anything is written, and the file stays as it was.
TEST_F(VorlentRewriteTest, ADocumentIsNeverRewrittenOntoItself) {
  const std::string before = read_file(path("two.pdf"));
  std::string output;
  EXPECT_EQ(vorlent({"-o", "two.pdf", "two.pdf"}, &output), 1) << output;
  EXPECT_NE(output.find("it is the output file"), std::string::npos) << output;
  EXPECT_EQ(read_file(path("two.pdf")), before);
  EXPECT_EQ(listing(), (std::vector<std::string>{"data", "letter.tif", "photo.jpg", "two.pdf"}));
}

}  // namespace

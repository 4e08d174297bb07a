// The vorlent program run as a child: exit codes, message lines, the message
// stream, and the per-file batch mode starting real children.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <tiffio.h>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string file_read(const fs::path& path) { return test_support::read_file(path.string()); }

struct RunResult {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs program with arguments (no shell); LUMETRA_ROOT points into root.
RunResult command_run(const std::vector<std::string>& args, const fs::path& root) {
  test_support::RunOptions options;
  options.env = {"LUMETRA_ROOT=" + (root / "data").string()};
  options.via_files = true;  // children of the batch mode may outlive the run
  test_support::RunResult run = test_support::run_program(args, options);
  return {run.exit_code, run.out, run.err};
}

// A small valid bilevel TIFF.
void tiff_write(const fs::path& path) {
  test_support::TiffFixture tiff;
  tiff.width = 16;
  tiff.height = 8;
  tiff.photometric = PHOTOMETRIC_MINISWHITE;
  tiff.xres = tiff.yres = 200;
  tiff.fill = [](uint32_t, uint8_t* row, size_t) {
    row[0] = 0xF0;
    row[1] = 0x0F;
  };
  ASSERT_TRUE(test_support::tiff_fixture_write(path.string(), tiff));
}

class VorlentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<test_support::TempDir>("vorlent_test");
    dir_ = temp_->path();
    fs::create_directory(dir_ / "in");
    fs::create_directory(dir_ / "out");
    tiff_write(dir_ / "in" / "good.tif");
  }
  void TearDown() override { temp_.reset(); }

  RunResult vorlent(std::vector<std::string> args) {
    args.insert(args.begin(), VORLENT_PATH);
    return command_run(args, dir_);
  }
  RunResult tool(std::vector<std::string> args) { return command_run(args, dir_); }
  std::string path(const std::string& relative) const { return (dir_ / relative).string(); }

  // qpdf --check accepts the file.
  void expect_valid_pdf(const std::string& file) {
    RunResult check = tool({"qpdf", "--check", file});
    EXPECT_EQ(check.code, 0) << file << "\n" << check.out << check.err;
  }
  // The text of a document information entry as qpdf decodes it, or
  // "(none)" when the document has no such entry. (qpdf also reads documents
  // without pages, which poppler's tools refuse.)
  std::string info_entry(const std::string& file, const std::string& key) {
    std::string json = tool({"qpdf", "--json=2", "--json-key=qpdf", file}).out;
    // The trailer names the information dictionary: "/Info": "3 0 R".
    std::smatch info_ref;
    if (!std::regex_search(json, info_ref, std::regex("\"/Info\": \"(\\d+ \\d+ R)\""))) return "(no /Info)";
    size_t begin = json.find("\"obj:" + info_ref[1].str() + "\"");
    if (begin == std::string::npos) return "(no /Info)";
    size_t end = json.find("\"obj:", begin + 1);
    std::string marker = "\"/" + key + "\": \"u:";
    size_t at = json.find(marker, begin);
    if (at == std::string::npos || at > end) return "(none)";
    std::string text;
    for (size_t i = at + marker.size(); i < json.size() && json[i] != '"'; ++i) {
      if (json[i] == '\\' && i + 1 < json.size()) ++i;
      text += json[i];
    }
    return text;
  }

  std::unique_ptr<test_support::TempDir> temp_;
  fs::path dir_;
};

// The line a conversion run ends with.
const std::regex kTickLine("TickCount = \\d+ms\\(\\d+\\.\\d\\ds\\)\n");

TEST_F(VorlentTest, UnusableCommandLinesEndWithOne) {
  // Each with a one-line reason; the literal lines of -r and -e stay.
  const char* const kNoOutput = "vorlent: no output file given (-o path) (vorlent --help shows the usage)\n";
  const char* const kNoInput = "vorlent: no input given (vorlent --help shows the usage)\n";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{path("in/good.tif")}, kNoOutput},           // no -o
      {{"-o", path("out/x.pdf")}, kNoInput},        // no input
      {{"-o", path("out/x.pdf"), "-r"}, kNoInput},  // value option last: empty value, no input
      {{"-r", "-2", "-o", path("out/x.pdf"), path("in/good.tif")}, "Set resolution error.\n"},
      {{"-e", "-o", path("out/x.pdf"), path("in/good.tif")}, "unknown option -e\n"},
      // "-r300" takes "-o" as its value: the output path becomes an input.
      {{"-r300", "-o", path("out/x.pdf"), path("in/good.tif")}, kNoOutput},
  };
  for (const Case& c : cases) {
    RunResult r = vorlent(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    EXPECT_EQ(r.err, c.message) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(path("out/x.pdf"))) << c.args[0];
  }
}

TEST_F(VorlentTest, ConversionWritesADocumentAndTheTickLine) {
  // "-r300 96": the glued digits are ignored, 96 is the resolution.
  RunResult r = vorlent({"-r300", "96", "-o", path("out/x.pdf"), path("in/good.tif")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, kTickLine)) << r.err;
  EXPECT_EQ(r.err.find("Set resolution error"), std::string::npos);
  expect_valid_pdf(path("out/x.pdf"));
}

TEST_F(VorlentTest, AppendToAMissingOutputWritesANewFile) {
  RunResult r = vorlent({"-p", "0", "-o", path("out/new.pdf"), path("in/good.tif")});
  EXPECT_EQ(r.code, 0) << r.err;
  expect_valid_pdf(path("out/new.pdf"));
}

TEST_F(VorlentTest, LastArgumentPdfSelectsRewriteMode) {
  // Not the conversion mode: a missing PDF input is not reported as missing
  // but as a rewrite that failed, which ends with 1.
  RunResult r = vorlent({"-o", path("out/x.pdf"), path("in/missing.PDF")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "[failed] " + path("in/missing.PDF") + "\n");
  EXPECT_FALSE(fs::exists(path("out/x.pdf")));
}

// A missing input fails the run: no document is written (an existing one
// would be left as it was) and later inputs are not looked at.
TEST_F(VorlentTest, MissingInputEndsWithOneAndWritesNoDocument) {
  tiff_write(dir_ / "in" / "c.tif");
  RunResult r = vorlent({"-o", path("out/x.pdf"), path("in/good.tif"), path("in/missing.tif"), path("in/c.tif")});
  EXPECT_EQ(r.code, 1);
  std::string missing_line = path("in/missing.tif") + " file not exist!\n";
  ASSERT_GE(r.err.size(), missing_line.size());
  EXPECT_EQ(r.err.substr(r.err.size() - missing_line.size()), missing_line) << r.err;
  EXPECT_NE(r.err.find(path("in/good.tif")), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("c.tif"), std::string::npos) << "later inputs are not looked at: " << r.err;
  EXPECT_FALSE(fs::exists(path("out/x.pdf")));
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(VorlentTest, UnknownOptionBecomesAMissingInput) {
  RunResult r = vorlent({"-o", path("out/x.pdf"), "-z"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "-z file not exist!\n");
  EXPECT_FALSE(fs::exists(path("out/x.pdf")));
}

TEST_F(VorlentTest, OutputThatCannotBeOpenedOrWrittenEndsWithOne) {
  std::string unopenable = path("no/such/dir/x.pdf");
  RunResult r = vorlent({"-o", unopenable, path("in/good.tif")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "cannot open output file " + unopenable + ".\n");

  // /dev/full opens but every write fails: never reported as success.
  r = vorlent({"-o", "/dev/full", path("in/good.tif")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot write output file /dev/full.\n"), std::string::npos) << r.err;
  EXPECT_FALSE(std::regex_search(r.err, kTickLine)) << r.err;
}

TEST_F(VorlentTest, LogFileTakesTheMessages) {
  RunResult r = vorlent({"-l", path("run.log"), "-o", path("out/x.pdf"), path("in/good.tif")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::regex_search(file_read(path("run.log")), kTickLine));

  // A second -l opens a second file; the first stays empty.
  r = vorlent({"-l", path("first.log"), "-l", path("second.log"), "-r", "-2", "in"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(file_read(path("first.log")), "");
  EXPECT_EQ(file_read(path("second.log")), "Set resolution error.\n");

  // A log that cannot be created leaves the messages on standard error.
  r = vorlent({"-l", path("no/such/dir/run.log"), "-r", "-2", "in"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Set resolution error.\n");
}

TEST_F(VorlentTest, InformationEntriesAndDefaults) {
  std::string long_title = std::string(97, 'T') + "\xc3\xa9\xc3\xa9";  // 101 bytes
  RunResult r = vorlent(
      {"-t", long_title, "-a", "An \"Author\"", "-d", "My Creator", "-o", path("out/x.pdf"), path("in/good.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string pdf = path("out/x.pdf");
  EXPECT_EQ(info_entry(pdf, "Title"), std::string(97, 'T') + "\xc3\xa9");  // cut on a character boundary
  EXPECT_EQ(info_entry(pdf, "Author"), "An \"Author\"");
  EXPECT_EQ(info_entry(pdf, "Creator"), "My Creator");
  EXPECT_EQ(info_entry(pdf, "Producer"), "Lumetra PDF engine 1.0");
  EXPECT_EQ(info_entry(pdf, "Subject"), "(none)");
  EXPECT_EQ(info_entry(pdf, "Keywords"), "(none)");

  r = vorlent({"-u", "My Producer", "-j", "S", "-k", "K", "-o", path("out/y.pdf"), path("in/good.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  pdf = path("out/y.pdf");
  EXPECT_EQ(info_entry(pdf, "Creator"), "Lumetra Command Line software");
  EXPECT_EQ(info_entry(pdf, "Producer"), "My Producer");
  EXPECT_EQ(info_entry(pdf, "Subject"), "S");
  EXPECT_EQ(info_entry(pdf, "Keywords"), "K");
  EXPECT_EQ(info_entry(pdf, "Title"), "(none)");
}

TEST_F(VorlentTest, BatchStartsOneChildPerMatchingFile) {
  tiff_write(dir_ / "in" / "Second.TIF");
  std::ofstream(dir_ / "in" / "notes.txt") << "not an image";
  fs::create_directory(dir_ / "in" / "sub.tif");
  std::string title = "A \"quoted\" title\\";
  RunResult r = vorlent({"-t", title, "-o", path("out/*.pdf"), path("in/*.tif")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");                         // the children's lines went to /dev/null
  EXPECT_FALSE(fs::exists(path("out/*.pdf")));  // the parent makes no document
  for (const char* name : {"good", "Second"}) {
    std::string pdf = path(std::string("out/") + name + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    expect_valid_pdf(pdf);
    EXPECT_EQ(info_entry(pdf, "Title"), title) << pdf;
  }
  EXPECT_FALSE(fs::exists(path("out/notes.pdf")));
  EXPECT_FALSE(fs::exists(path("out/sub.pdf")));

  r = vorlent({"-o", path("out/*.pdf"), path("in/*.png")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "cannot find input file(s) " + path("in/*.png") + ".\n");
}

}  // namespace

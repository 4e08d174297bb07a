// jbig2_compress with a stand-in compressor (a shell script that logs its
// calls) and with the real one.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;

// Runs a program and returns its standard output without the last line end.
std::string run_output(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  test_support::RunOptions options;
  options.env = env;
  std::string out = test_support::run_program(args, options).out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Stand-in compressor: logs its arguments and settings, prints the failure
// text for a lossy request when FAIL_LOSSY is set, writes the output unless
// WRITE_NOTHING is set.
const char kFakeCompressor[] = R"(#!/bin/sh
dir=$(dirname "$0")
echo "ARGS $*" >> "$dir/calls.log"
cat "$2" >> "$dir/calls.log"
if [ -e "$dir/FAIL_LOSSY" ] && grep -q 'jbig2-lossless= "false"' "$2"; then
  echo "Error compressing imageError while performing postlayout"
  exit 1
fi
[ -e "$dir/WRITE_NOTHING" ] && exit 1
printf 'output of %s' "$5" > "$4"
)";

class Jbig2CompressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<test_support::TempDir>("jbig2_compress_test");
    dir_ = temp_->path();
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "in");
    fs::copy_file(DRIVER_PATH, dir_ / "bin" / "driver");
    std::ofstream(dir_ / "bin" / "kernel") << kFakeCompressor;
    fs::permissions(dir_ / "bin" / "kernel", fs::perms::owner_all, fs::perm_options::add);
    page_ = dir_ / "in" / "scan_pg_0.tif";
    result_ = dir_ / "result.pdf";
    std::ofstream(page_) << "page";
  }
  void TearDown() override { temp_.reset(); }

  // jbig2_compress of the page, run by the driver next to the stand-in; the
  // result is copied to result_ before the driver's private directory goes.
  std::string compress(const fs::path& driver) {
    return run_output({driver.string(), page_.string(), result_.string()}, {"TMPDIR=" + (dir_ / "tmp").string()});
  }

  // A path inside the private directory the driver made under tmp/.
  bool in_private_directory(const std::string& path) {
    return path.rfind((dir_ / "tmp" / "lumetra-").string(), 0) == 0;
  }

  int calls() {
    const std::string log = read_file(dir_ / "bin" / "calls.log");
    int n = 0;
    for (size_t at = log.find("ARGS "); at != std::string::npos; at = log.find("ARGS ", at + 1)) ++n;
    return n;
  }

  std::unique_ptr<test_support::TempDir> temp_;
  fs::path dir_;
  fs::path page_;
  fs::path result_;
};

}  // namespace

// One lossy run; its output becomes the page's ".jb2" file in the run's
// private directory, nothing is written beside the page, and the settings
// and output files are gone.
TEST_F(Jbig2CompressTest, OutputBecomesTheJb2File) {
  const std::string result = compress(dir_ / "bin" / "driver");
  EXPECT_TRUE(in_private_directory(result)) << result;
  EXPECT_EQ(fs::path(result).filename(), "scan_pg_0.jb2");
  EXPECT_EQ(read_file(result_), "output of " + page_.string());
  EXPECT_EQ(calls(), 1);
  const std::string log = read_file(dir_ / "bin" / "calls.log");
  const std::string output = (fs::path(result).parent_path() / "scan_pg_0tmp.pdf").string();
  EXPECT_NE(log.find("-o " + output + " " + page_.string()), std::string::npos) << log;
  EXPECT_NE(log.find("jbig2-lossless= \"false\""), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "in"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "settings file left behind";
}

// The failure text leads to a second run with the same settings file, now
// asking for lossless coding.
TEST_F(Jbig2CompressTest, FailureTextRetriesLosslessly) {
  std::ofstream(dir_ / "bin" / "FAIL_LOSSY");
  const std::string result = compress(dir_ / "bin" / "driver");
  EXPECT_TRUE(in_private_directory(result)) << result;
  EXPECT_EQ(fs::path(result).filename(), "scan_pg_0.jb2");
  ASSERT_EQ(calls(), 2);
  const std::string log = read_file(dir_ / "bin" / "calls.log");
  const size_t second = log.find("ARGS ", 1);
  EXPECT_NE(log.find("jbig2-lossless= \"false\""), std::string::npos);
  EXPECT_LT(log.find("jbig2-lossless= \"false\""), second);
  EXPECT_NE(log.find("jbig2-lossless= \"true\"", second), std::string::npos);
  // Both runs were given the same settings file.
  const std::string first_args = log.substr(0, log.find('\n'));
  const std::string second_args = log.substr(second, log.find('\n', second) - second);
  EXPECT_EQ(first_args, second_args);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// Without an output of this run the page keeps its own file, even when files
// named like an output or a result lie beside it; those are not the run's
// and are neither taken nor deleted.
TEST_F(Jbig2CompressTest, NoOutputKeepsThePage) {
  std::ofstream(dir_ / "bin" / "WRITE_NOTHING");
  std::ofstream(dir_ / "in" / "scan_pg_0tmp.pdf") << "user's output";
  std::ofstream(dir_ / "in" / "scan_pg_0.jb2") << "user's result";
  EXPECT_EQ(compress(dir_ / "bin" / "driver"), page_.string());
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(read_file(dir_ / "in" / "scan_pg_0tmp.pdf"), "user's output");
  EXPECT_EQ(read_file(dir_ / "in" / "scan_pg_0.jb2"), "user's result");
  EXPECT_FALSE(fs::exists(result_));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));

  fs::remove(dir_ / "bin" / "kernel");  // no compressor at all
  EXPECT_EQ(compress(dir_ / "bin" / "driver"), page_.string());
}

// With the real compressor (built next to the driver) a bilevel page becomes
// a one-image JBIG2 PDF.
TEST_F(Jbig2CompressTest, RealCompressorWritesAJbig2Pdf) {
  ASSERT_EQ(
      test_support::run({"convert", "-size", "300x200", "xc:white", "-fill", "black", "-draw", "rectangle 20,20 120,90",
                         "-threshold", "50%", "-depth", "1", "-compress", "group4", page_.string()}),
      0);
  const std::string result = compress(DRIVER_PATH);
  ASSERT_EQ(fs::path(result).filename(), "scan_pg_0.jb2");
  const std::string pdf = read_file(result_);
  EXPECT_EQ(pdf.rfind("%PDF-1.", 0), 0u);
  EXPECT_NE(pdf.find("/JBIG2Decode"), std::string::npos);
  std::string report;
  EXPECT_TRUE(test_support::qpdf_check(result_.string(), &report)) << report;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "in"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

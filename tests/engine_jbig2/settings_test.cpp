// The compressor's settings file, byte for byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/page/jbig2.h"
#include "platform/run_files.h"
#include "platform/tempfile.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;

// The expected file, committed beside this test: tabs of indentation, CR LF
// line ends.
std::string expected_settings(const char* lossless) {
  const std::string name = std::string(lossless) == "true" ? "enhancer_lossless.pec" : "enhancer_lossy.pec";
  const std::string text = read_file(std::string(JBIG2_TEST_DATA) + "/" + name);
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

class EnhancerSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<test_support::TempDir>("settings_test");
    dir_ = temp_->path();
    tmpdir_ = std::make_unique<test_support::ScopedEnv>("TMPDIR", dir_.string());
  }
  void TearDown() override {
    tmpdir_.reset();
    temp_.reset();
  }

  std::unique_ptr<test_support::TempDir> temp_;
  std::unique_ptr<test_support::ScopedEnv> tmpdir_;
  fs::path dir_;
};

}  // namespace

// An empty name gets a new temporary file; the second write (the lossless
// retry) replaces the first under the same name.
TEST_F(EnhancerSettingsTest, LossyThenLosslessUnderOneTemporaryName) {
  std::string path;
  ASSERT_TRUE(write_enhancer_settings(path, false, run_directory()));
  const fs::path file(path);
  // A working file of the run: made in its private directory (inside the
  // temporary directory) and recorded for clean-up.
  EXPECT_EQ(file.parent_path(), fs::path(run_directory()));
  EXPECT_TRUE(run_file_owned(path));
  EXPECT_EQ(file.filename().string().rfind("~vtp", 0), 0u) << path;
  EXPECT_EQ(file.extension(), ".pec");
  EXPECT_EQ(read_file(file), expected_settings("false"));

  const std::string first = path;
  ASSERT_TRUE(write_enhancer_settings(path, true, run_directory()));
  EXPECT_EQ(path, first);
  EXPECT_EQ(read_file(file), expected_settings("true"));
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// A given name is used as it is, and a longer file there is cut to the text.
TEST_F(EnhancerSettingsTest, ReplacesAnExistingFile) {
  const fs::path file = dir_ / "given.pec";
  std::ofstream(file) << std::string(5000, 'x');
  std::string path = file.string();
  ASSERT_TRUE(write_enhancer_settings(path, true, run_directory()));
  EXPECT_EQ(path, file.string());
  EXPECT_EQ(read_file(file), expected_settings("true"));
}

TEST_F(EnhancerSettingsTest, UnwritablePlaceFails) {
  std::string path = (dir_ / "no_such_dir" / "s.pec").string();
  EXPECT_FALSE(write_enhancer_settings(path, false, run_directory()));
}

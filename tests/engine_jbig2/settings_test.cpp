// The compressor's settings file, byte for byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/page/jbig2.h"
#include "platform/run_files.h"
#include "platform/tempfile.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The expected file, line by line: tabs of indentation, CR LF line ends.
std::string expected_settings(const char* lossless) {
  const std::string lines[] = {
      "<?xml version = \"1.0\" encoding = \"UTF-8\"?>",
      "\t<pdfEnhancer>",
      "\t\t<target name=\"tmp\" precision=\"4\">",
      "\t\t\t<images>",
      "\t\t\t\t<mono>",
      "\t\t\t\t\t<downsample above=\"450\" to=\"300\" using=\"Subsample\" />",
      std::string("\t\t\t\t\t<compression filter=\"JBIG2\" flate-level=\"7\" flate-prediction=\"true\" "
                  "jbig2-lossless= \"") + lossless + "\" jpeg-quality=\"High\" rgb-to-ycbcr=\"false\" />",
      "\t\t\t\t\t<interpolate>false</interpolate>",
      "\t\t\t\t</mono>",
      "\t\t\t</images>",
      "\t\t</target>",
      "\t</pdfEnhancer>",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class EnhancerSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/settings_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    const char* old = std::getenv("TMPDIR");
    old_tmpdir_ = old ? old : "";
    had_tmpdir_ = old != nullptr;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_)
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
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

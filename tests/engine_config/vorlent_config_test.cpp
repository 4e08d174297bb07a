// vorlent as a user runs it: bookmark titles and configuration keys are read
// from the per-user configuration directory, then beside the engine, and the
// files are never written; file names cannot forge message lines.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

namespace {

// A private copy of the engine in dir/bin, a per-user configuration
// directory dir/xdg/lumetra and a data root dir/root.
class VorlentConfig : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir.path() / "xdg/lumetra"); }
  std::string engine() const { return dir.engine(); }
  std::string user_file(const std::string& name) const { return dir.file("xdg/lumetra/" + name); }
  std::string beside_file(const std::string& name) const { return dir.file("bin/" + name); }

  // Runs the engine copy; returns its exit code, messages in *messages.
  int vorlent(std::vector<std::string> args, std::string* messages) {
    args.insert(args.begin(), engine());
    return test_support::run(args, messages,
                             {"XDG_CONFIG_HOME=" + dir.file("xdg"), "LUMETRA_ROOT=" + dir.file("root")});
  }

  // Every file under the directory with its content (the engine copy by its
  // size only, so that a difference stays readable).
  std::map<std::string, std::string> snapshot(const std::string& sub) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / sub)) {
      std::string path = e.path().string();
      if (path == engine())
        files[path] = std::to_string(e.file_size()) + " bytes";
      else
        files[path] = e.is_regular_file() ? read_file(path) : "";
    }
    return files;
  }

  std::vector<std::string> outline_titles(const std::string& pdf) {
    std::string json;
    test_support::run({"qpdf", "--json", "--json-key=outlines", pdf}, &json);
    std::vector<std::string> titles;
    std::regex title(R"re("title": "([^"]*)")re");
    for (std::sregex_iterator it(json.begin(), json.end(), title), end; it != end; ++it) titles.push_back((*it)[1]);
    return titles;
  }

  test_support::EngineSandbox dir;
};

TEST_F(VorlentConfig, BookmarkTitlesAreReadFromTheUserFileThenBesideTheEngineAndNotWritten) {
  write_file(user_file("bookmark.ini"), "[Page 1]\nBookMark=Cover\n");
  write_file(beside_file("bookmark.ini"), "[Page 1]\nBookMark=Hidden by the user's\n[Page 2]\nBookMark=Second\n");
  const auto before = snapshot("bin");
  const auto user_before = snapshot("xdg");

  std::string pdf = dir.file("marks.pdf"), messages;
  ASSERT_EQ(vorlent({"-b", "-2", "-o", pdf, SAMPLE_PHOTO, SAMPLE_PHOTO, SAMPLE_PHOTO}, &messages), 0) << messages;
  EXPECT_EQ(outline_titles(pdf), (std::vector<std::string>{"Cover", "Second", "Page 3"}));
  EXPECT_EQ(snapshot("bin"), before);
  EXPECT_EQ(snapshot("xdg"), user_before);

  // Without any bookmark.ini each page gets its section name, and no file
  // appears.
  fs::remove(user_file("bookmark.ini"));
  fs::remove(beside_file("bookmark.ini"));
  ASSERT_EQ(vorlent({"-b", "-2", "-o", pdf, SAMPLE_PHOTO, SAMPLE_PHOTO}, &messages), 0) << messages;
  EXPECT_EQ(outline_titles(pdf), (std::vector<std::string>{"Page 1", "Page 2"}));
  EXPECT_FALSE(fs::exists(user_file("bookmark.ini")));
  EXPECT_FALSE(fs::exists(beside_file("bookmark.ini")));
}

TEST_F(VorlentConfig, ReadingConfigurationKeysWritesNoFile) {
  // A GIF input reads the key "gif"; with no converter beside this engine
  // copy it is then reported as failed.
  write_file(dir.file("in.gif"), "GIF89a not really");
  const auto before = snapshot("bin");
  std::string messages;
  // No page is converted, so the run ends with 1.
  EXPECT_EQ(vorlent({"-o", dir.file("out.pdf"), dir.file("in.gif")}, &messages), 1) << messages;
  EXPECT_NE(messages.find("[failed] " + dir.file("in.gif") + "\n"), std::string::npos) << messages;
  EXPECT_EQ(snapshot("bin"), before);
  EXPECT_TRUE(fs::is_empty(dir.path() / "xdg/lumetra"));
}

TEST_F(VorlentConfig, FileNamesCannotForgeMessageLines) {
  // A name with a line feed would otherwise print a second, forged line.
  const std::string good = dir.file("photo\n[OK] forged.jpg");
  fs::copy_file(SAMPLE_PHOTO, good);
  const std::string bad = dir.file("junk\t\x1B[1m.jpg");
  write_file(bad, "not an image");
  const std::string shown_good = dir.file("photo\\n[OK] forged.jpg");
  const std::string shown_bad = dir.file("junk\\t\\x1B[1m.jpg");

  std::string messages;
  ASSERT_EQ(vorlent({"-o", dir.file("out.pdf"), good, bad}, &messages), 0) << messages;
  EXPECT_EQ(messages.substr(0, messages.find("TickCount")), "[OK] " + shown_good + "\n[failed] " + shown_bad + "\n");

  // The same lines in the -l log, and a missing input is shown the same way.
  const std::string log = dir.file("run.log");
  const std::string missing = dir.file("gone\r[OK] x.jpg");
  EXPECT_EQ(vorlent({"-l", log, "-o", dir.file("out2.pdf"), good, missing}, &messages), 1);
  EXPECT_EQ(read_file(log), "[OK] " + shown_good + "\n" + dir.file("gone\\r[OK] x.jpg") + " file not exist!\n");
}

}  // namespace

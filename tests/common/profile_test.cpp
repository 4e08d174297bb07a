// Profile files: reading, writing, case-insensitive names, atomic replace.
#include "common/profile.h"

#include <gtest/gtest.h>
#include <memory>

#include "tests/support/test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh temporary directory with a config.ini path in it. The helpers read and
// write in binary so line ends stay exactly as the test wrote them.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<test_support::TempDir>("profile_test");
    dir_ = temp_->str();
    path_ = dir_ + "/config.ini";
  }
  void TearDown() override { temp_.reset(); }

  void write_file(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read_file() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<test_support::TempDir> temp_;
  std::string dir_;
  std::string path_;
};

TEST_F(ProfileTest, ReadsTrimmedValuesWithCaseInsensitiveNames) {
  // The input mixes CRLF line ends, a comment line, an earlier section holding the same key, and
  // spaces around the section name, key and value. The lookup must skip [Other] and trim all of
  // these.
  write_file("; comment line\r\n[Other]\r\ndcx=wrong\r\n[ Format ]\r\n  DCX =  -compress Group4  \r\nempty=\r\n");
  EXPECT_EQ(profile_get_string(path_, "format", "dcx", "d"), "-compress Group4");
  // An empty value is returned as empty, not replaced by the default.
  EXPECT_EQ(profile_get_string(path_, "FORMAT", "Empty", "d"), "");
  EXPECT_EQ(profile_get_string(path_, "Format", "missing", "d"), "d");
  EXPECT_EQ(profile_get_string(path_, "Nowhere", "dcx", "d"), "d");
  // A missing file falls back to the default just as a missing key does.
  EXPECT_EQ(profile_get_string(dir_ + "/absent.ini", "Format", "dcx", "d"), "d");
}

TEST_F(ProfileTest, IntegersComeFromLeadingDigitsElseDefault) {
  write_file("[N]\na=42\nb=17abc\nc=abc\nd=-5\ne=\nf=99999999999999\n");
  EXPECT_EQ(profile_get_int(path_, "n", "a", 7), 42);
  // Only leading digits count, so "17abc" gives 17. "abc" and an empty value give the default, and
  // "99999999999999" is clamped to 2147483647 instead of wrapping.
  EXPECT_EQ(profile_get_int(path_, "n", "b", 7), 17);
  EXPECT_EQ(profile_get_int(path_, "n", "c", 7), 7);
  EXPECT_EQ(profile_get_int(path_, "n", "d", 7), -5);
  EXPECT_EQ(profile_get_int(path_, "n", "e", 7), 7);
  EXPECT_EQ(profile_get_int(path_, "n", "f", 7), 2147483647);
  EXPECT_EQ(profile_get_int(path_, "n", "missing", 7), 7);
}

TEST_F(ProfileTest, WriteCreatesFileAndRoundTrips) {
  // Neither sub nor dir exists yet, so the setter has to create the parent directories itself.
  std::string nested = dir_ + "/sub/dir/app.ini";
  ASSERT_TRUE(profile_set_string(nested, "Format", "gif", "-compress lzw"));
  ASSERT_TRUE(profile_set_int(nested, "Format", "count", -12));
  EXPECT_EQ(profile_get_string(nested, "Format", "gif", ""), "-compress lzw");
  // Names match case-insensitively when read back too.
  EXPECT_EQ(profile_get_int(nested, "format", "COUNT", 0), -12);
}

TEST_F(ProfileTest, ReplacesExistingKeyAndKeepsOtherLines) {
  write_file("; keep me\n[Format]\nDcx=old\ngif=g\n\n[Other]\nx=1\n");
  ASSERT_TRUE(profile_set_string(path_, "FORMAT", "dcx", "new"));
  // The key keeps its place but takes the caller's spelling ("Dcx" becomes "dcx"). The section
  // header keeps its own spelling, and the comment and the blank line survive byte for byte.
  EXPECT_EQ(read_file(), "; keep me\n[Format]\ndcx=new\ngif=g\n\n[Other]\nx=1\n");
}

TEST_F(ProfileTest, MissingKeyGoesToItsSectionAndMissingSectionToTheEnd) {
  write_file("[Format]\ndcx=a\n\n[Other]\nx=1\n");
  ASSERT_TRUE(profile_set_string(path_, "format", "gif", "b"));
  ASSERT_TRUE(profile_set_string(path_, "New", "k", "v"));
  // The new key lands after the last key of [Format], ahead of the blank line, and the new section
  // is appended after the file's last line.
  EXPECT_EQ(read_file(), "[Format]\ndcx=a\ngif=b\n\n[Other]\nx=1\n[New]\nk=v\n");
  // A key written to one section does not become visible in another.
  EXPECT_EQ(profile_get_string(path_, "Other", "gif", "none"), "none");
}

TEST_F(ProfileTest, RefusesLineEndsThatWouldAddLines) {
  write_file("[Format]\ndcx=a\n");
  // A newline in a value, an '=' in a key and a ']' in a section name could each change the file's
  // structure. All three are refused and the file is left unchanged.
  EXPECT_FALSE(profile_set_string(path_, "Format", "dcx", "x\n[Evil]\ny=1"));
  EXPECT_FALSE(profile_set_string(path_, "Format", "a=b", "x"));
  EXPECT_FALSE(profile_set_string(path_, "Fo]rmat", "k", "x"));
  EXPECT_EQ(read_file(), "[Format]\ndcx=a\n");
}

TEST_F(ProfileTest, ReplaceIsAtomicAndKeepsPermissions) {
  write_file("[Format]\ndcx=a\n");
  chmod(path_.c_str(), 0640);
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  // A reader holding the old file keeps seeing the old contents: the new
  // text arrives as a new file renamed over the name.
  std::ifstream old_reader(path_, std::ios::binary);
  ASSERT_TRUE(profile_set_string(path_, "Format", "dcx", "b"));
  struct stat after;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  // A different inode shows the new text went into a separate file that took over the name, rather
  // than overwriting the old file.
  EXPECT_NE(before.st_ino, after.st_ino);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so these must come out clear as
  // well.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  std::stringstream s;
  s << old_reader.rdbuf();
  EXPECT_EQ(s.str(), "[Format]\ndcx=a\n");
  EXPECT_EQ(read_file(), "[Format]\ndcx=b\n");
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  // Exactly one entry: config.ini, with no temporary file left beside it.
  EXPECT_EQ(entries, 1);
}

TEST_F(ProfileTest, WriteFailureIsReported) {
  write_file("[Format]\ndcx=a\n");
  // The "directory" is a regular file: nothing can be created below it.
  EXPECT_FALSE(profile_set_string(path_ + "/inner.ini", "Format", "dcx", "b"));
  EXPECT_EQ(read_file(), "[Format]\ndcx=a\n");
}

}  // namespace

// Many keys in one rewrite give the file that one write per key gives; a bad
// entry leaves the file as it was.
TEST_F(ProfileTest, ManyKeysAtOnceAsOneByOne) {
  // "n" and "A00" differ in case from the keys written later, "a01" is set twice, and "B" has a
  // padded value, so the batch has to merge names and duplicates the same way single writes do.
  const std::string start = "; keep\n[List]\nn=1\nA00=x\n[Other]\ny=2\n";
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"N", "3"}, {"a00", "first"}, {"a01", "second"}, {"a01", "again"}, {"B", " padded "}};
  write_file(start);
  for (const auto& [key, value] : entries) ASSERT_TRUE(profile_set_string(path_, "list", key, value));
  const std::string one_by_one = read_file();
  write_file(start);
  // profile_set_strings does all entries in one rewrite; its file must match, byte for byte, what
  // five separate writes produced.
  ASSERT_TRUE(profile_set_strings(path_, "list", entries));
  EXPECT_EQ(read_file(), one_by_one);
  ASSERT_TRUE(profile_set_strings(dir_ + "/new.ini", "New", entries));
  // When a key repeats, the later value wins, here "again".
  EXPECT_EQ(profile_get_string(dir_ + "/new.ini", "new", "a01", ""), "again");

  const std::string before = read_file();
  // One bad entry refuses the whole batch, so the valid "ok" entry is not written either.
  EXPECT_FALSE(profile_set_strings(path_, "list", {{"ok", "1"}, {"bad", "line\nend"}}));
  EXPECT_EQ(read_file(), before);

  const auto section = profile_get_section(path_, "LIST");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"N", "3"}, {"a00", "first"}, {"a01", "again"}, {"B", "padded"}};
  EXPECT_EQ(section, expected);
  // A missing section gives an empty list, not an error.
  EXPECT_TRUE(profile_get_section(path_, "missing").empty());
}

// Directory listing and wildcard matching.
#include "platform/directory.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

// Case is ignored on both sides. "*.*" also matches names with no dot and names that start with
// one, and '?' stands for exactly one character.
TEST(WildcardTest, MatchesWithoutCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "noextension", true},
      {"*.*", "a.tif", true},
      {"*.*", ".hidden", true},
      {"*.tif", "A.TIF", true},
      {"*.TIF", "a.tif", true},
      {"*.tif", "a.tiff", false},
      {"*.tif", "a.tif.bak", false},
      {"scan?.tif", "Scan1.tif", true},
      {"scan?.tif", "scan12.tif", false},
      {"*", "anything", true},
      {"a*", "B", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(DirectoryTest, ListsMatchingEntriesAndMarksDirectories) {
  test_support::TempDir temp("dirlist");
  const fs::path dir = temp.path();
  for (const char* name : {"a.tif", "B.TIF", "c.txt", "noext"}) std::ofstream(dir / name) << "x";
  fs::create_directory(dir / "sub.tif");
  // A symlink to a directory counts as a directory, so it is listed with a "/".
  fs::create_symlink(dir / "sub.tif", dir / "link.tif");

  // The names are sorted because the listing order is not checked; "/" marks directories.
  auto names = [](std::vector<DirEntry> entries) {
    std::vector<std::string> out;
    for (const DirEntry& e : entries) out.push_back(e.name + (e.is_directory ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(dir_list(dir.string(), "*.*")),
            (std::vector<std::string>{"B.TIF", "a.tif", "c.txt", "link.tif/", "noext", "sub.tif/"}));
  // A trailing slash on the directory gives the same kind of result.
  EXPECT_EQ(names(dir_list(dir.string() + "/", "*.tif")),
            (std::vector<std::string>{"B.TIF", "a.tif", "link.tif/", "sub.tif/"}));
  EXPECT_TRUE(dir_list(dir.string(), "*.png").empty());
  // A missing path and a path to a plain file both give an empty list, not an error.
  EXPECT_TRUE(dir_list((dir / "missing").string(), "*.*").empty());
  EXPECT_TRUE(dir_list((dir / "a.tif").string(), "*.*").empty());
}

}  // namespace

// Path splitting and joining.
#include "platform/path.h"

#include <gtest/gtest.h>

namespace {

// Each case is split and then rebuilt, so the parts must join back to exactly the input. Only the
// last dot starts the extension ("archive.tar.gz" gives "archive.tar" and ".gz"), a dot in a
// directory is not one, and a leading dot makes the whole name the extension.
TEST(PathTest, SplitsLikeTheClassicSplitter) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/in/scan.tif", "/in/", "scan", ".tif"},
      {"/in/archive.tar.gz", "/in/", "archive.tar", ".gz"},
      {"scan.TIF", "", "scan", ".TIF"},
      {"/in/dir.d/noext", "/in/dir.d/", "noext", ""},
      {"/in/", "/in/", "", ""},
      {"/in/*.tif", "/in/", "*", ".tif"},
      {".hidden", "", "", ".hidden"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    PathParts parts = path_split(c.path);
    // None of these paths carries a drive, so that part is always empty.
    EXPECT_EQ(parts.drive, "") << c.path;
    EXPECT_EQ(parts.dir, c.dir) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.ext, c.ext) << c.path;
    EXPECT_EQ(path_make(parts), c.path);
  }
}

// A directory without a closing slash gets one and an extension without a dot gets one; an empty
// directory adds nothing.
TEST(PathTest, MakeAddsMissingSeparators) {
  EXPECT_EQ(path_make({"", "/out", "scan", "pdf"}), "/out/scan.pdf");
  EXPECT_EQ(path_make({"", "", "scan", ".pdf"}), "scan.pdf");
}

TEST(PathTest, ExtensionComparesWithoutCase) {
  EXPECT_TRUE(path_has_extension("/a/list.VER", ".ver"));
  EXPECT_TRUE(path_has_extension("in.Pdf", ".pdf"));
  // Only the final extension counts; ".pdf" before ".bak" or in a directory name does not match.
  EXPECT_FALSE(path_has_extension("in.pdf.bak", ".pdf"));
  EXPECT_FALSE(path_has_extension("/a.pdf/in", ".pdf"));
}

}  // namespace

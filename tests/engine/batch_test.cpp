// Child command lines of the per-file batch mode.
#include "engine/batch.h"
#include "engine/dispatch.h"
#include "platform/cmdline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

TEST(BatchTest, ChildLineIsBuiltAsTheCommandLineRulesSay) {
  EXPECT_EQ(batch_command_line("/opt/bin/vorlent", {"-o", "/out/*.pdf", "/in/*.tif"}, "/out/*.pdf", "/in/a.tif"),
            "\"/opt/bin/vorlent\" -o \"/out/a.pdf\" \"/in/a.tif\"");
  EXPECT_EQ(batch_command_line("/opt/bin/vorlent", {"-r", "-1", "-O", "x", "-o", "*.pdf", "in/*.tif"}, "*.pdf",
                               "in/scan.1.TIF"),
            "\"/opt/bin/vorlent\" -r -1 -o \"scan.1.pdf\" \"in/scan.1.TIF\"");
}

TEST(BatchTest, PassedArgumentsArriveIntact) {
  const Args arguments = {"-t",   "Title with \"quotes\" and blanks",
                          "-a",   "back\\slash\\",
                          "-k",   "",
                          "-j",   "\\\"odd\\\\\"",
                          "-l",   "/log dir/run.log",
                          "-o",   "/out dir/*.pdf",
                          "/in dir/*.tif"};
  std::string program = "/opt/my programs/vorlent";
  std::string listed = "/in dir/it's \"quoted\".tif";
  Args child = cmdline_split(batch_command_line(program, arguments, "/out dir/*.pdf", listed));

  Args expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.begin() + 10);
  expected.insert(expected.end(), {"-o", "/out dir/it's \"quoted\".pdf", listed});
  EXPECT_EQ(child, expected);
}

TEST(BatchTest, CollectMatchesKeepsImageFilesSortedWithoutCase) {
  char templ[] = "/tmp/collect_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  fs::path dir = templ;
  for (const char* name : {"b.JPG", "a.tif", "C.Tiff", "c.txt", "d.wmf", "e"}) std::ofstream(dir / name) << "x";
  fs::create_directory(dir / "sub.tif");

  Args list;
  EXPECT_EQ(collect_matches(dir.c_str(), "*.*", &list), 3);
  EXPECT_EQ(list, (Args{dir.string() + "/a.tif", dir.string() + "/b.JPG", dir.string() + "/C.Tiff"}));
  EXPECT_EQ(collect_matches((dir.string() + "/").c_str(), "*.TIF", &list), 1);
  EXPECT_EQ(list, Args{dir.string() + "/a.tif"});
  EXPECT_EQ(collect_matches((dir / "missing").c_str(), "*.*", &list), 0);
  EXPECT_TRUE(list.empty());
  fs::remove_all(dir);
}

}  // namespace

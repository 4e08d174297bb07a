// Child command lines of the per-file batch mode.
#include "engine/cli/batch.h"
#include "engine/input/dispatch.h"
#include "platform/cmdline.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Program, output and input are each double-quoted; the batch's own -o and -l pairs are dropped
// from the options and the child's "-o output input" is appended.
TEST(BatchTest, ChildLineIsBuiltAsTheCommandLineRulesSay) {
  EXPECT_EQ(batch_command_line("/opt/bin/vorlent", {"-o", "/out/*.pdf"}, "/out/a.pdf", "/in/a.tif"),
            "\"/opt/bin/vorlent\" -o \"/out/a.pdf\" \"/in/a.tif\"");
  // -o and -l in any spelling leave with their values; a value that looks
  // like an option stays a value; glued digits stay as written.
  EXPECT_EQ(
      batch_command_line("/opt/bin/vorlent",
                         {"-r300", "-1", "-output", "*.pdf", "-t", "-o", "-log", "/l", "-s", "-l", "x", "-b", "5"},
                         "scan.1.pdf", "in/scan.1.TIF"),
      "\"/opt/bin/vorlent\" -r300 -1 -t -o -s -b 5 -o \"scan.1.pdf\" \"in/scan.1.TIF\"");
  // A listed name beginning with "-" is never read as an option.
  EXPECT_EQ(cmdline_split(batch_command_line("vorlent", {}, "-x.pdf", "-x.tif")),
            (Args{"vorlent", "-o", "-x.pdf", "./-x.tif"}));
}

// Embedded quotes, trailing backslashes, an empty value and backslashes before quotes must all
// survive a round trip through batch_command_line and cmdline_split unchanged.
TEST(BatchTest, PassedArgumentsArriveIntact) {
  const Args options = {"-t", "Title with \"quotes\" and blanks",
                        "-a", "back\\slash\\",
                        "-k", "",
                        "-j", "\\\"odd\\\\\"",
                        "-o", "/out dir/*.pdf"};
  std::string program = "/opt/my programs/vorlent";
  std::string listed = "/in dir/it's \"quoted\".tif";
  std::string output = "/out dir/it's \"quoted\".pdf";
  Args child = cmdline_split(batch_command_line(program, options, output, listed));

  Args expected = {program};
  // The first eight options are kept; the last pair, the batch's -o pattern, is replaced by the
  // child's own -o and output.
  expected.insert(expected.end(), options.begin(), options.begin() + 8);
  expected.insert(expected.end(), {"-o", output, listed});
  EXPECT_EQ(child, expected);
}

// The star takes the listed file's stem, leaving its directory and last extension behind; taken
// remembers issued names, so x gives x, x(2), x(3), x(2).png becomes x(2)(2) because x(2) is
// taken, and X is a name of its own.
TEST(BatchTest, OutputNamesNeverRepeatWithinABatch) {
  std::set<std::string> taken;
  const struct {
    const char* listed;
    const char* output;
  } cases[] = {
      {"/in/x.jpg", "/out/x.pdf"},          {"/in/x.tif", "/out/x(2).pdf"}, {"/more/x.tif", "/out/x(3).pdf"},
      {"/in/x(2).png", "/out/x(2)(2).pdf"}, {"/in/X.tif", "/out/X.pdf"},    {"in/y.z.tif", "/out/y.z.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(batch_output_name("/out/*.pdf", c.listed, &taken), c.output) << c.listed;
  std::set<std::string> fresh;
  // A pattern with no directory gives a bare file name.
  EXPECT_EQ(batch_output_name("*.pdf", "/in/a.tif", &fresh), "a.pdf");
}

TEST(BatchTest, CollectMatchesKeepsImageFilesSortedWithoutCase) {
  test_support::TempDir temp("collect");
  const fs::path dir = temp.path();
  for (const char* name : {"b.JPG", "a.tif", "C.Tiff", "c.txt", "d.wmf", "e"}) std::ofstream(dir / name) << "x";
  fs::create_directory(dir / "sub.tif");

  Args list;
  // Only the three image files count; c.txt, d.wmf, e and the directory sub.tif are skipped, and
  // the list is sorted ignoring case: a, b, C.
  EXPECT_EQ(collect_matches(dir.c_str(), "*.*", &list), 3);
  EXPECT_EQ(list, (Args{dir.string() + "/a.tif", dir.string() + "/b.JPG", dir.string() + "/C.Tiff"}));
  // "*.TIF" takes a.tif but not C.Tiff; the list is replaced, not appended to.
  EXPECT_EQ(collect_matches((dir.string() + "/").c_str(), "*.TIF", &list), 1);
  EXPECT_EQ(list, Args{dir.string() + "/a.tif"});
  EXPECT_EQ(collect_matches((dir / "missing").c_str(), "*.*", &list), 0);
  EXPECT_TRUE(list.empty());
}

// The children of a batch share the jobs: never more in all than asked
// for, never fewer than one each.
TEST(BatchTest, ChildrenShareTheJobs) {
  struct Case {
    int jobs;
    size_t children;
    int each;
  };
  // Jobs are divided and rounded down with a floor of one: 5 jobs over 2 children give 2 each, 4
  // over 100 give 1, 0 jobs give 1, and with no children all 3 jobs are returned.
  for (const Case& c : {Case{1, 100, 1}, Case{4, 100, 1}, Case{4, 2, 2}, Case{4, 1, 4}, Case{5, 2, 2},
                        Case{3, 0, 3}, Case{0, 5, 1}}) {
    EXPECT_EQ(batch_jobs_per_child(c.jobs, c.children), c.each) << c.jobs << " jobs, " << c.children << " children";
  }
}

}  // namespace

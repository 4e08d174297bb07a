// The per-file batch mode run for real: the parent starts vorlent once per
// listed file. Every run is bounded in process count and time, so a batch
// that starts itself again is stopped rather than left to grow.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

namespace {

class VorlentBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path() / "in");
    fs::create_directory(dir_.path() / "out");
    fs::create_directory(dir_.path() / "data");
  }

  std::string path(const std::string& relative) const { return dir_.file(relative); }

  void sample_copy(const char* sample, const std::string& relative) {
    fs::copy_file(fs::path(SAMPLES_DIR) / sample, dir_.path() / relative);
  }

  // Runs vorlent; output gets its standard output and error. A parent and
  // one child at a time is the most a batch has; a runaway is stopped (-2).
  int vorlent(const std::vector<std::string>& args, std::string* output, const std::vector<std::string>& env = {}) {
    std::vector<std::string> command = {VORLENT_PATH};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<std::string> environment = {"LUMETRA_ROOT=" + path("data")};
    environment.insert(environment.end(), env.begin(), env.end());
    return test_support::run_bounded(command, output, environment, dir_.path().string(), 6, 120);
  }

  // "W x H" of the first page, as pdfinfo reports it; "" when unreadable.
  std::string page_size(const std::string& pdf) {
    std::string info;
    if (test_support::run({"pdfinfo", pdf}, &info) != 0) return "";
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("Page size: +([0-9.]+ x [0-9.]+) pts"))) return "";
    return m[1];
  }

  std::vector<std::string> listing(const std::string& relative) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path() / relative)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_{"vorlent-batch"};
};

// text as a regular expression that matches exactly it.
std::string regex_quote(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

const char* const kLetterSize = "850 x 1100";  // letter-g4.tif at one point per pixel
const char* const kPhotoSize = "400 x 300";    // photo.jpg

TEST_F(VorlentBatchTest, AnInputNamedWithAStarIsConvertedByItsChild) {
  // The child of "scan*.tif" writes "scan*.pdf", a name holding "*.pdf":
  // it must convert, not start a batch of its own.
  sample_copy("letter-g4.tif", "in/scan*.tif");
  sample_copy("letter-g4.tif", "in/scan1.tif");
  std::string output;
  EXPECT_EQ(vorlent({"-o", path("out/*.pdf"), path("in/scan*.tif")}, &output), 0) << output;
  EXPECT_EQ(listing("out"), (std::vector<std::string>{"scan*.pdf", "scan1.pdf"}));
  EXPECT_EQ(page_size(path("out/scan*.pdf")), kLetterSize);
  EXPECT_EQ(page_size(path("out/scan1.pdf")), kLetterSize);
}

TEST_F(VorlentBatchTest, EveryPatternIsExpandedAndNoChildOverwritesAnother) {
  sample_copy("photo.jpg", "in/x.jpg");
  sample_copy("letter-g4.tif", "in/x.tif");
  fs::create_directory(dir_.path() / "more");
  sample_copy("letter-g4.tif", "more/x.tif");
  sample_copy("photo.jpg", "more/y.jpg");
  std::string output;
  // in/x.tif is listed by two patterns and runs once.
  EXPECT_EQ(vorlent({"-o", path("out/*.pdf"), path("in/x.*"), path("more/*.*"), path("in/*.tif"), path("none/*.tif")},
                    &output),
            0);
  EXPECT_EQ(output, "cannot find input file(s) " + path("none/*.tif") + ".\n");
  EXPECT_EQ(listing("out"), (std::vector<std::string>{"x(2).pdf", "x(3).pdf", "x.pdf", "y.pdf"}));
  EXPECT_EQ(page_size(path("out/x.pdf")), kPhotoSize);      // in/x.jpg
  EXPECT_EQ(page_size(path("out/x(2).pdf")), kLetterSize);  // in/x.tif
  EXPECT_EQ(page_size(path("out/x(3).pdf")), kLetterSize);  // more/x.tif
  EXPECT_EQ(page_size(path("out/y.pdf")), kPhotoSize);
}

TEST_F(VorlentBatchTest, FailedChildrenAreReportedAndChildrenHaveNoTimeLimit) {
  sample_copy("letter-g4.tif", "in/a.tif");
  sample_copy("photo.jpg", "in/b.jpg");

  // Every child fails: its output directory does not exist.
  std::string output;
  EXPECT_EQ(vorlent({"-o", path("missing/*.pdf"), path("in/*.*")}, &output), 0);
  EXPECT_EQ(output, "[failed] " + path("in/a.tif") + "\n[failed] " + path("in/b.jpg") + "\n");

  // A wait limit of 1 ms applies to the children the engine runs, not to
  // its own batch children.
  output.clear();
  EXPECT_EQ(vorlent({"-o", path("out/*.pdf"), path("in/*.*")}, &output, {"LUMETRA_CHILD_WAIT_MS=1"}), 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(page_size(path("out/a.pdf")), kLetterSize);
  EXPECT_EQ(page_size(path("out/b.pdf")), kPhotoSize);
}

TEST_F(VorlentBatchTest, TheLogCollectsEveryChildsLines) {
  sample_copy("letter-g4.tif", "in/a.tif");
  test_support::write_file(path("in/broken.jpg"), "not a JPEG");
  sample_copy("photo.jpg", "in/c.jpg");
  fs::create_directory(dir_.path() / "out/c.pdf");  // the child for c.jpg cannot write its output

  std::string output;
  EXPECT_EQ(vorlent({"-l", path("run.log"), "-o", path("out/*.pdf"), path("in/*.*")}, &output), 0);
  EXPECT_EQ(output, "");  // everything went into the log
  std::string log = read_file(path("run.log"));
  const std::string tick = "TickCount = \\d+ms\\(\\d+\\.\\d\\ds\\)\n";
  const std::regex expected(regex_quote("[OK] " + path("in/a.tif") + "\n") + tick +   // first child
                            regex_quote("[failed] " + path("in/broken.jpg") + "\n" +  // second child
                                        "no page was converted: output file " + path("out/broken.pdf") +
                                        " not written.\n" + "[failed] " + path("in/broken.jpg") + "\n") +  // the parent
                            regex_quote("cannot open output file " + path("out/c.pdf") + ".\n" +  // third child
                                        "[failed] " + path("in/c.jpg") + "\n"));                  // the parent
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
  EXPECT_EQ(page_size(path("out/a.pdf")), kLetterSize);
}

}  // namespace

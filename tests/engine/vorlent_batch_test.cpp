// The per-file batch mode run for real: the parent starts vorlent once per
// listed file. Every run is bounded in process count and time, so a batch
// that starts itself again is stopped rather than left to grow.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using test_support::children_of;
using test_support::process_ended;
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

  // Runs vorlent; output gets its standard output and error. Two children
  // at a time (unless env says otherwise), each with a converter of its own,
  // is the most a batch has; a runaway is stopped (-2).
  int vorlent(const std::vector<std::string>& args, std::string* output, const std::vector<std::string>& env = {}) {
    std::vector<std::string> command = {VORLENT_PATH};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<std::string> environment = {"LUMETRA_ROOT=" + path("data"), "VORLENT_JOBS=2"};
    environment.insert(environment.end(), env.begin(), env.end());
    return test_support::run_bounded(command, output, environment, dir_.path().string(), 12, 120);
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

// One child at a time or four: the same PDFs and the same log, line for
// line, failures and unmatched patterns in their places.
TEST_F(VorlentBatchTest, ChildrenAtOnceGiveTheSameFilesAndLogAsOneAtATime) {
  const char* const samples[] = {"letter-g4.tif", "photo.jpg", "chart.png", "granite-lzw.tif", "letter-g3.tif"};
  for (int i = 0; i < 10; ++i) {
    std::string name = samples[i % 5];
    sample_copy(samples[i % 5], "in/" + std::to_string(i) + "-" + name);
  }
  test_support::write_file(path("in/5-broken.jpg"), "not a JPEG");
  fs::create_directory(dir_.path() / "more");
  sample_copy("letter-g4.tif", "more/x.tif");
  sample_copy("photo.jpg", "more/y.jpg");

  std::map<int, std::string> logs;
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    std::string out = "out" + std::to_string(jobs);
    fs::create_directory(dir_.path() / out);
    fs::create_directory(dir_.path() / out / "3-granite-lzw.pdf");  // that child cannot write its output
    std::string log = path("run" + std::to_string(jobs) + ".log");
    std::string output;
    EXPECT_EQ(vorlent({"-l", log, "-o", path(out + "/*.pdf"), path("in/*.*"), path("none/*.tif"), path("more/*.*")},
                      &output, {"VORLENT_JOBS=" + std::to_string(jobs)}),
              0);
    EXPECT_EQ(output, "");
    std::string text = std::regex_replace(read_file(log), std::regex("TickCount = [^\\n]*"), "TickCount");
    size_t at = 0;
    while ((at = text.find(path(out), at)) != std::string::npos) text.replace(at, path(out).size(), "OUT");
    logs[jobs] = text;
  }
  EXPECT_EQ(logs[1], logs[4]);
  // Every child's lines came, in input order, with the parent's lines
  // after the child they are about.
  const std::string& log = logs[1];
  std::vector<std::string> markers = {"[OK] " + path("in/0-letter-g4.tif"),
                                      "cannot open output file OUT/3-granite-lzw.pdf",
                                      "[failed] " + path("in/3-granite-lzw.tif"),
                                      "[OK] " + path("in/4-letter-g3.tif"),
                                      "[failed] " + path("in/5-broken.jpg"),
                                      "no page was converted: output file OUT/5-broken.pdf",
                                      "[failed] " + path("in/5-broken.jpg"),
                                      "[OK] " + path("in/9-letter-g3.tif"),
                                      "cannot find input file(s) " + path("none/*.tif"),
                                      "[OK] " + path("more/x.tif"),
                                      "[OK] " + path("more/y.jpg")};
  size_t previous = 0;
  for (const std::string& marker : markers) {
    size_t at = log.find(marker, previous);
    EXPECT_NE(at, std::string::npos) << marker << "\n" << log;
    if (at != std::string::npos) previous = at;
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 28) << log;

  std::vector<std::string> names = listing("out1");
  EXPECT_EQ(names, listing("out4"));
  EXPECT_EQ(names.size(), 12u);  // 9 + 2 PDFs and the directory in the way
  for (const std::string& name : names) {
    if (fs::is_directory(dir_.path() / "out1" / name)) continue;
    SCOPED_TRACE(name);
    std::string one = read_file(path("out1/" + name));
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(test_support::pdf_without_id_and_dates(one), test_support::pdf_without_id_and_dates(read_file(path("out4/" + name))));
  }
}

// An interrupt in the middle of a batch with three children at once: every
// child is ended, each removes what it had begun, and the parent ends with
// 128 + the signal. What is left are the PDFs finished before it came.
TEST_F(VorlentBatchTest, InterruptEndsEveryChildAndLeavesNoPartialOutput) {
  // Long inputs: each child works for seconds on its 1500 pages.
  std::vector<std::string> copy = {"tiffcp"};
  for (int i = 0; i < 1500; ++i) copy.push_back(fs::path(SAMPLES_DIR) / "letter-g4.tif");
  copy.push_back(path("long.tif"));
  ASSERT_EQ(test_support::run(copy), 0);
  for (int i = 0; i < 5; ++i) fs::create_hard_link(path("long.tif"), path("in/p" + std::to_string(i) + ".tif"));

  std::vector<std::string> args = {VORLENT_PATH, "-o", path("out/*.pdf"), path("in/*.tif")};
  pid_t parent = test_support::start(args, {"LUMETRA_ROOT=" + path("data"), "VORLENT_JOBS=3"}, path("run.out"),
                                     path("run.out"));
  ASSERT_GT(parent, 0);
  std::set<pid_t> seen;
  for (int i = 0; i < 2000 && seen.size() < 3; ++i) {
    for (pid_t child : children_of(parent)) seen.insert(child);
    if (seen.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(parent, SIGTERM);
  int code = test_support::wait_until(parent, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  EXPECT_EQ(seen.size(), 3u) << "three children did not run at once";
  EXPECT_EQ(code, 128 + SIGTERM) << read_file(path("run.out"));

  bool all_ended = false;
  for (int i = 0; i < 500 && !all_ended; ++i) {
    all_ended = true;
    for (pid_t child : seen) all_ended = all_ended && process_ended(child);
    if (!all_ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(all_ended);
  for (pid_t child : seen) {
    if (!process_ended(child)) kill(child, SIGKILL);
  }
  // No page file beside the inputs; in out/ only whole PDFs, fewer than the
  // inputs (the signal came while the first children ran).
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"p0.tif", "p1.tif", "p2.tif", "p3.tif", "p4.tif"}));
  std::vector<std::string> outputs = listing("out");
  EXPECT_LT(outputs.size(), 5u);
  for (const std::string& name : outputs) {
    EXPECT_EQ(fs::path(name).extension(), ".pdf") << name;
    EXPECT_TRUE(test_support::qpdf_check(path("out/" + name))) << name;
  }
}

}  // namespace

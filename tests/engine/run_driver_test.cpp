// The run driver of vorlent, run as a real child process: a failed,
// interrupted or empty run leaves an existing output as it was and no
// temporary file behind; parallel runs onto one output leave one whole
// document; an input that is the output is refused; the usage forms.
#include <gtest/gtest.h>

#include <memory>

#include "tests/images/fixtures.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace fs = std::filesystem;
using test_support::children_of;
using test_support::process_ended;
using test_support::read_file;
using test_support::write_file;

namespace {

const char kOldOutput[] = "%PDF-1.3\n% the user's earlier document\n";

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"in", "out", "tmp", "data"}) fs::create_directory(dir_.path() / sub);
    Raster page = raster_bilevel(16, 8);
    TiffSpec spec;
    spec.bits = 1;
    spec.xres = spec.yres = 200;
    ASSERT_TRUE(tiff_write(path("in/good.tif"), page, spec));
  }

  std::string path(const std::string& relative) const { return dir_.file(relative); }
  std::vector<std::string> env() const {
    return {"LUMETRA_ROOT=" + path("data"), "TMPDIR=" + path("tmp"), "TMP=" + path("tmp")};
  }

  // Starts vorlent with args; its standard output and error go to files
  // named after tag.
  pid_t vorlent_start(const std::vector<std::string>& args, const std::string& tag = "run") {
    std::vector<std::string> argv = {VORLENT_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::start(argv, env(), path(tag + ".out"), path(tag + ".err"));
  }
  Result vorlent_wait(pid_t pid, const std::string& tag = "run") {
    Result r;
    r.code = test_support::wait_exit(pid);
    r.out = read_file(path(tag + ".out"));
    r.err = read_file(path(tag + ".err"));
    return r;
  }
  Result vorlent(const std::vector<std::string>& args, const std::string& tag = "run") {
    return vorlent_wait(vorlent_start(args, tag), tag);
  }

  // The names in a directory of the test.
  std::set<std::string> names(const std::string& relative) const {
    std::set<std::string> result;
    for (const auto& entry : fs::directory_iterator(path(relative))) result.insert(entry.path().filename());
    return result;
  }

  bool pdf_valid(const std::string& file) { return test_support::qpdf_check(file); }

  // A grey one-page TIFF of noise: its page does not compress, so
  // every copy adds about its own size to the output.
  void noise_tiff_write(const std::string& relative, int side) {
    Raster noise = raster_noise(side, side, 7);
    TiffSpec spec;
    spec.bits = 8;
    ASSERT_TRUE(tiff_write(path(relative), noise, spec));
  }

  test_support::TempDir dir_{"run-driver"};
};

// Missing input, nothing converted: exit 1, the old output kept, no
// temporary file; nothing made where there was no output.
TEST_F(RunDriverTest, FailedOrEmptyRunKeepsTheOldOutput) {
  write_file(path("in/bad.png"), "not an image");
  fs::create_directory(path("empty"));
  const std::string nothing = "no page was converted: output file " + path("out/x.pdf") + " not written.\n";
  struct Case {
    std::vector<std::string> inputs;
    std::string last_line;
  } cases[] = {
      {{path("in/good.tif"), path("in/missing.tif")}, path("in/missing.tif") + " file not exist!\n"},
      {{path("in/bad.png")}, nothing},
      {{path("empty")}, nothing},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", path("out/x.pdf")};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    for (bool old_exists : {true, false}) {
      SCOPED_TRACE(args.back() + (old_exists ? " over an old output" : " without an output"));
      fs::remove(path("out/x.pdf"));
      if (old_exists) write_file(path("out/x.pdf"), kOldOutput);
      Result r = vorlent(args);
      EXPECT_EQ(r.code, 1) << r.err;
      ASSERT_GE(r.err.size(), c.last_line.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - c.last_line.size()), c.last_line) << r.err;
      if (old_exists) {
        EXPECT_TRUE(read_file(path("out/x.pdf")) == kOldOutput) << "the old output was changed";
        EXPECT_EQ(names("out"), std::set<std::string>{"x.pdf"});
      } else {
        EXPECT_TRUE(names("out").empty());
      }
    }
  }
}

// The replacement keeps what the user set up: a symbolic link stays a link
// (its target gets the document) and the target's permission bits stay.
TEST_F(RunDriverTest, OutputThroughALinkKeepsTheLinkAndTheMode) {
  write_file(path("out/target.pdf"), kOldOutput);
  ASSERT_EQ(chmod(path("out/target.pdf").c_str(), 0640), 0);
  fs::create_symlink("target.pdf", path("out/link.pdf"));
  Result r = vorlent({"-o", path("out/link.pdf"), path("in/good.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(path("out/link.pdf")));
  EXPECT_TRUE(pdf_valid(path("out/target.pdf")));
  struct stat info;
  ASSERT_EQ(stat(path("out/target.pdf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(names("out"), (std::set<std::string>{"link.pdf", "target.pdf"}));
}

// A disk that fills up during the run: the write error is reported and the
// old output stays whole. Shown with a small tmpfs holding the output (where
// mounting is allowed) and with a file size limit (prlimit), under which the
// engine must not be killed by SIGXFSZ.
TEST_F(RunDriverTest, FullDiskKeepsTheOldOutput) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; ++i) {
    inputs.push_back("in/noise" + std::to_string(i) + ".tif");
    noise_tiff_write(inputs.back(), 160);  // 25 KB each
  }
  const std::string prlimit = test_support::prlimit_program();
  int shown = 0;
  for (bool tmpfs : {true, false}) {
    SCOPED_TRACE(tmpfs ? "tmpfs of 64 KiB" : "file size limit of 64 KiB");
    std::string dir = tmpfs ? "small" : "limited";
    fs::create_directory(path(dir));
    std::vector<std::string> argv = {VORLENT_PATH, "-o", path(dir + "/x.pdf")};
    for (const std::string& input : inputs) argv.push_back(path(input));
    std::unique_ptr<test_support::SmallTmpfs> small;
    if (tmpfs) {
      small = std::make_unique<test_support::SmallTmpfs>(path(dir), "64k");
      if (!small->mounted()) continue;
    } else {
      if (prlimit.empty()) continue;
      // Page files (about 25 KB) stay below the limit, the document does not.
      argv.insert(argv.begin(), {prlimit, "--fsize=65536"});
    }
    ++shown;
    write_file(path(dir + "/x.pdf"), kOldOutput);
    int code = test_support::wait_exit(test_support::start(argv, env(), path("run.out"), path("run.err")));
    std::string err = read_file(path("run.err"));
    EXPECT_EQ(code, 1) << err;
    EXPECT_NE(err.find("cannot write output file " + path(dir + "/x.pdf") + ".\n"), std::string::npos) << err;
    EXPECT_TRUE(read_file(path(dir + "/x.pdf")) == kOldOutput) << "the old output was changed";
    EXPECT_EQ(names(dir), std::set<std::string>{"x.pdf"});
  }
  if (shown == 0) GTEST_SKIP() << "neither a tmpfs mount nor prlimit is available";
}

// Six runs writing one output at the same time, each a document of its own
// length: each ends with 0 and the file left is one whole document of one of
// them, with no temporary file beside it.
TEST_F(RunDriverTest, ParallelRunsOntoOneOutputLeaveOneWholeDocument) {
  constexpr int kRuns = 6;
  constexpr int kRounds = 3;  // the runs overlap differently each time
  std::vector<std::vector<std::string>> run_args;
  for (int i = 0; i < kRuns; ++i) {
    // Pages of another size in every run: objects start at other offsets.
    std::string noise = "in/noise" + std::to_string(i) + ".tif";
    noise_tiff_write(noise, 80 + 8 * i);
    std::vector<std::string> args = {"-o", path("out/x.pdf")};
    for (int page = 0; page < 2 + 2 * i; ++page) args.push_back(page % 2 ? path("in/good.tif") : path(noise));
    run_args.push_back(args);
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_file(path("out/x.pdf"), kOldOutput);
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(vorlent_start(run_args[i], "run" + std::to_string(i)));
    for (int i = 0; i < kRuns; ++i) {
      Result r = vorlent_wait(runs[i], "run" + std::to_string(i));
      EXPECT_EQ(r.code, 0) << r.err;
    }
    EXPECT_TRUE(pdf_valid(path("out/x.pdf")));
    std::string pages;
    test_support::run({"qpdf", "--show-npages", path("out/x.pdf")}, &pages);
    EXPECT_TRUE(std::set<std::string>({"2\n", "4\n", "6\n", "8\n", "10\n", "12\n"}).count(pages)) << pages;
    EXPECT_EQ(names("out"), std::set<std::string>{"x.pdf"});
  }
}

// An input that is the output itself, by its own name, a symbolic link or a
// hard link, is refused before anything is written: the file stays as it
// was. In conversion and in PDF-rewrite mode alike.
TEST_F(RunDriverTest, InputThatIsTheOutputIsRefused) {
  std::string tiff = read_file(path("in/good.tif"));
  ASSERT_EQ(vorlent({"-o", path("in/doc.pdf"), path("in/good.tif")}).code, 0);
  std::string pdf = read_file(path("in/doc.pdf"));
  fs::create_symlink("good.tif", path("in/link.tif"));
  fs::create_hard_link(path("in/good.tif"), path("in/hard.tif"));
  struct Case {
    std::string output;
    std::string input;
  } cases[] = {
      {path("in/good.tif"), path("in/good.tif")}, {path("in/link.tif"), path("in/good.tif")},
      {path("in/hard.tif"), path("in/good.tif")}, {path("in/good.tif"), path("in/../in/link.tif")},
      {path("in/doc.pdf"), path("in/doc.pdf")},  // three arguments, last a PDF: rewrite mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " <- " + c.input);
    Result r = vorlent({"-o", c.output, c.input});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "cannot use " + c.input + " as input: it is the output file.\n");
    EXPECT_TRUE(read_file(path("in/good.tif")) == tiff) << "the input was changed";
    EXPECT_TRUE(read_file(path("in/doc.pdf")) == pdf) << "the input was changed";
  }
  EXPECT_TRUE(fs::is_symlink(path("in/link.tif")));
}

// Inputs found in a directory or a list file: the output among them is
// reported "[failed]" and skipped; the other inputs are converted.
TEST_F(RunDriverTest, OutputFoundAmongListedInputsIsSkipped) {
  fs::create_directory(path("scans"));
  fs::copy_file(path("in/good.tif"), path("scans/a.tif"));
  fs::copy_file(path("in/good.tif"), path("scans/b.tif"));
  write_file(path("in/list.ver"), path("scans/b.tif") + "\n" + path("scans/a.tif") + "\n");
  for (const std::string& input : {path("scans"), path("scans/*.tif"), path("in/list.ver")}) {
    SCOPED_TRACE(input);
    fs::copy_file(path("in/good.tif"), path("scans/b.tif"), fs::copy_options::overwrite_existing);
    Result r = vorlent({"-o", path("scans/b.tif"), input});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[failed] " + path("scans/b.tif") + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[OK] " + path("scans/a.tif") + "\n"), std::string::npos) << r.err;
    std::string pages;
    test_support::run({"qpdf", "--show-npages", path("scans/b.tif")}, &pages);
    EXPECT_EQ(pages, "1\n");
  }
}

// Waits (at most 20 s) until a reader has opened the FIFO, then keeps it
// open for writing without writing: the reader stays blocked in read.
// Returns the write end, or -1.
int fifo_hold(const std::string& fifo) {
  for (int i = 0; i < 2000; ++i) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// A started run and the FIFO end held for it: on an early return of a
// failed assertion, the run (and whatever it started) does not outlive the
// test.
struct RunGuard {
  pid_t pid = -1;
  int held = -1;
  ~RunGuard() {
    if (pid > 0) {
      for (pid_t child : children_of(pid)) kill(child, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (held >= 0) close(held);
  }
};

// A run stopped by SIGINT, SIGTERM or SIGHUP in the middle of a long list
// (after its first page): it ends with 128 + the signal, the old output is
// whole, and neither page files beside the input, nor its temporary output,
// nor its private directory are left.
TEST_F(RunDriverTest, InterruptedRunCleansUpAndEndsWith128PlusTheSignal) {
  {
    std::ofstream list(path("in/many.ver"));
    for (int i = 0; i < 5000; ++i) list << path("in/good.tif") << "\n";
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    write_file(path("out/x.pdf"), kOldOutput);
    RunGuard run;
    run.pid = vorlent_start({"-o", path("out/x.pdf"), path("in/many.ver")});
    bool started = false;
    for (int i = 0; i < 3000 && !started; ++i) {
      started = read_file(path("run.err")).find("[OK] ") != std::string::npos;
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started);
    ASSERT_EQ(kill(run.pid, sig), 0);
    Result r = vorlent_wait(std::exchange(run.pid, -1));
    EXPECT_EQ(r.code, 128 + sig) << "the run ended before the signal came";
    EXPECT_TRUE(read_file(path("out/x.pdf")) == kOldOutput) << "the old output was changed";
    EXPECT_EQ(names("out"), std::set<std::string>{"x.pdf"});
    EXPECT_EQ(names("in"), (std::set<std::string>{"good.tif", "many.ver"}));
    EXPECT_TRUE(names("tmp").empty()) << *names("tmp").begin();
  }
}

// A child running when the signal comes (Ghostscript reading a PDF input
// that never arrives) is ended too.
TEST_F(RunDriverTest, InterruptEndsTheRunningChild) {
  ASSERT_EQ(mkfifo(path("in/wait.pdf").c_str(), 0600), 0);
  RunGuard run;
  run.pid = vorlent_start({"-o", path("out/x.pdf"), path("in/wait.pdf")});
  run.held = fifo_hold(path("in/wait.pdf"));
  ASSERT_GE(run.held, 0);
  std::vector<pid_t> children = children_of(run.pid);
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(kill(run.pid, SIGTERM), 0);
  Result r = vorlent_wait(std::exchange(run.pid, -1));
  EXPECT_EQ(r.code, 128 + SIGTERM) << r.err;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = process_ended(children[0]);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended);
  if (!ended) kill(children[0], SIGKILL);
}

// The forms for a person at a prompt, and a one-line reason for each other
// unusable command line (still exit code 1).
TEST_F(RunDriverTest, UsageVersionAndReasons) {
  Result r = vorlent({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Usage: vorlent [options] -o output.pdf input...\n", 0), 0u) << r.err;

  for (const char* help : {"-h", "--help"}) {
    Result h = vorlent({help});
    EXPECT_EQ(h.code, 0) << help;
    EXPECT_EQ(h.err, "") << help;
    EXPECT_EQ(h.out, r.err) << help;
  }
  for (const char* line : {"  -o path ", "  -r integer ", "  -l path ", "  -p 0|1 ", "  -x 0|1|2 "}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
  }

  r = vorlent({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Lumetra PDF engine 1.0\n");
  EXPECT_EQ(r.err, "");

  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{path("in/good.tif")}, "no output file given"},
      {{"-h", "x", path("in/good.tif")}, "no output file given"},  // -h with a value is ignored
      {{"-o", path("out/x.pdf")}, "no input given"},
      {{path("in/good.tif"), "-o"}, "no output file given"},  // "-o" is an input here
      {{"-o"}, "the output path after -o is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result u = vorlent(c.args);
    EXPECT_EQ(u.code, 1);
    EXPECT_EQ(u.out, "");
    EXPECT_EQ(std::count(u.err.begin(), u.err.end(), '\n'), 1) << u.err;
    EXPECT_EQ(u.err.rfind(std::string("vorlent: ") + c.reason, 0), 0u) << u.err;
  }
  EXPECT_TRUE(names("out").empty());
}

}  // namespace

// Child processes with real children, the Ghostscript command line, the
// progress channel and temporary names.
#include "engine/run/child_process.h"
#include "engine/input/ghostscript.h"
#include "engine/input/page_names.h"
#include "platform/cmdline.h"
#include "platform/progress.h"
#include "platform/tempfile.h"

#include <gtest/gtest.h>
#include <memory>

#include "tests/support/test_support.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<test_support::TempDir>("runner");
    dir_ = temp_->path();
  }
  void TearDown() override { temp_.reset(); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::unique_ptr<test_support::TempDir> temp_;
  fs::path dir_;
};

// The engine's default wait limit for children.
constexpr int kWaitMs = 60000;

// cmdline_quote keeps the whole script as a single argument to the shell.
std::string sh(const std::string& script) { return "/bin/sh -c " + cmdline_quote(script); }

TEST_F(RunnerTest, RunProgramReturnsExitCodesAndRefusesWhatItCannotRun) {
  EXPECT_EQ(run_program(sh("exit 7").c_str(), kWaitMs), 7);
  // With the trailing "|" removed, the child is still waited for and its exit code comes back.
  EXPECT_EQ(run_program((sh("exit 5") + "|").c_str(), kWaitMs), 5);  // "|" is removed
  // -1 when nothing can be started, also for the "&" form that does not wait.
  EXPECT_EQ(run_program("/no/such/program", kWaitMs), -1);
  EXPECT_EQ(run_program("/no/such/program&", kWaitMs), -1);
  EXPECT_EQ(run_program("", kWaitMs), -1);
  EXPECT_EQ(run_program(nullptr, kWaitMs), -1);
  // A command line that does not fit is not cut and run.
  std::string marker = path("ran");
  // The script alone would create the marker, so its absence shows that no cut-off prefix of the
  // line was run.
  std::string long_line = sh("touch " + marker + " #" + std::string(kCommandLineMax, 'x'));
  EXPECT_EQ(run_program(long_line.c_str(), kWaitMs), -1);
  EXPECT_FALSE(fs::exists(marker));
}

// The 200 ms limit is far shorter than the sleep, so the child is ended and 259 is returned.
TEST_F(RunnerTest, ChildOverTheWaitLimitIsEndedWith259) { EXPECT_EQ(run_program("/bin/sleep 600", 200), 259); }

TEST_F(RunnerTest, AmpersandStartsTheChildWithoutWaiting) {
  // The child outlives the call: it is neither waited for nor ended.
  std::string pid_file = path("pid");
  // The pid goes to a temporary file that is then renamed, so the reader never sees half a number.
  // exec lets sleep keep that pid.
  ASSERT_EQ(
      run_program((sh("echo $$ > " + pid_file + ".tmp; mv " + pid_file + ".tmp " + pid_file + "; exec sleep 600") + "&")
                      .c_str(),
                  kWaitMs),
      0);
  // Waits up to 1000 × 10 ms, ten seconds, for the file to appear.
  for (int i = 0; i < 1000 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  // Signal 0 only checks that the process exists.
  EXPECT_EQ(kill(pid, 0), 0) << "the child is still running";
  kill(pid, SIGKILL);
  // The next child reaps it.
  EXPECT_EQ(run_program(sh("exit 0").c_str(), kWaitMs), 0);
}

TEST_F(RunnerTest, CapturedOutputKeepsTheLatestTextBeforeThePrompt) {
  char out[256];
  // The text from "Press any key" on is dropped, and the backspace comes back as a space, as the
  // expected "done x " shows.
  ASSERT_NE(run_captured(sh("printf 'done\\bx Press any key to continue . . . more'").c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "done x ");

  // Standard error too.
  ASSERT_NE(run_captured(sh("echo oops >&2").c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "oops\n");

  // A small buffer holds at most size - 1 bytes, terminated.
  char small[8];
  // Sixteen bytes of output into eight bytes of buffer.
  ASSERT_NE(run_captured(sh("printf 0123456789abcdef").c_str(), small, sizeof small), 0);
  EXPECT_LE(strlen(small), 7u);

  // Output too large for the pipe never blocks the child.
  ASSERT_NE(run_captured(sh("head -c 1000000 /dev/zero | tr '\\0' a; echo; echo end").c_str(), out, sizeof out), 0);

  // 0 when nothing can be started; the calls above return nonzero.
  EXPECT_EQ(run_captured("/no/such/program", out, sizeof out), 0);
}

TEST_F(RunnerTest, CaptureEndsWhenTheChildEndsEvenIfItsChildHoldsThePipe) {
  char out[64];
  std::string pid_file = path("pid");
  // The background sleep inherits the output pipe and keeps it open; the capture must still end
  // when the shell exits.
  ASSERT_NE(run_captured(sh("sleep 600 & echo $! > " + pid_file + "; echo started").c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "started\n");
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  if (pid > 0) kill(pid, SIGKILL);
}

TEST_F(RunnerTest, GhostscriptCommandLine) {
  EXPECT_EQ(render_pdf("", "out.pdf", nullptr, kWaitMs), -1);
  EXPECT_EQ(render_pdf("in.pdf", "", nullptr, kWaitMs), -1);
  EXPECT_EQ(render_pdf(nullptr, "out.pdf", nullptr, kWaitMs), -1);

  // A leading "-", quotes, a space and a "%" are all put on the command line.
  std::vector<std::string> args = cmdline_split(ghostscript_command_line("-odd \"name\".pdf", "/out dir/100%.pdf"));
  ASSERT_GE(args.size(), 2u);
  EXPECT_TRUE(args[0] == "gs" || args[0].ends_with("/lib/gs")) << args[0];
  EXPECT_TRUE(args[1].starts_with("-I") && args[1].ends_with("/lib/")) << args[1];
  std::vector<std::string> rest(args.begin() + 2, args.end());
  // Both names absolute (a relative one against the current directory), the
  // input named by -f.
  std::string cwd = std::filesystem::current_path().string();
  // The "%" of the output name is doubled because Ghostscript expands "%" in OutputFile. The
  // relative input gets the current directory in front, so its "-" no longer starts an option.
  EXPECT_EQ(rest, (std::vector<std::string>{"-q", "-dBATCH", "-dMaxBitmap=300000000", "-dNOPAUSE", "-dSAFER",
                                            "-sDEVICE=pdfwrite", "-sOutputFile=/out dir/100%%.pdf",
                                            "-f" + cwd + "/-odd \"name\".pdf", "-c", "quit"}));
  // Ghostscript reads "@name" as a file of arguments and "|command" as a pipe; as absolute paths,
  // both are plain file names.
  args = cmdline_split(ghostscript_command_line("@args.pdf", "|lpr %d"));
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[args.size() - 4], "-sOutputFile=" + cwd + "/|lpr %%d");
  EXPECT_EQ(args[args.size() - 3], "-f" + cwd + "/@args.pdf");
}

TEST_F(RunnerTest, ProgressMessagesReachAListeningSocket) {
  // Puts the progress socket in the test directory.
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  EXPECT_EQ(progress_socket_path(), path("ProgressDailog"));
  EXPECT_EQ(progress_window_find(), nullptr);  // nobody listens

  // A datagram socket at that path receives each post as one message.
  int listener = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path("ProgressDailog").c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  ProgressWindow* window = progress_window_find();
  ASSERT_NE(window, nullptr);
  progress_post(window, 1931, "/in/a b.tif", "/out/x.pdf");
  progress_post(window, 1927, "33", "0");
  progress_window_close(window);
  char text[512];
  ssize_t got = recv(listener, text, sizeof text, 0);
  // A post reaches the socket as its number and its two strings, separated by tabs.
  EXPECT_EQ(std::string(text, got > 0 ? static_cast<size_t>(got) : 0), "1931\t/in/a b.tif\t/out/x.pdf");
  got = recv(listener, text, sizeof text, 0);
  EXPECT_EQ(std::string(text, got > 0 ? static_cast<size_t>(got) : 0), "1927\t33\t0");
  // After close the path still exists but nobody reads from it, and find must report nothing.
  close(listener);

  // A socket nobody reads any more: not found.
  EXPECT_EQ(progress_window_find(), nullptr);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(RunnerTest, TemporaryNamesAndPageNames) {
  // Each call gives a new name for a file that already exists and is empty, with a "pdf" prefix
  // and the suffix asked for.
  std::string a = make_temp_name(run_directory(), ".tif");
  std::string b = make_temp_name(run_directory(), ".tif");
  EXPECT_NE(a, b);
  for (const std::string& name : {a, b}) {
    EXPECT_TRUE(fs::exists(name)) << name;
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_TRUE(fs::path(name).filename().string().starts_with("pdf")) << name;
    EXPECT_TRUE(name.ends_with(".tif")) << name;
    fs::remove(name);
  }
  // A single page shows the plain name; page 2 of 3 gets the "(page:2)" suffix.
  EXPECT_EQ(page_display_name("/in/scan.tif", 0, 1), "/in/scan.tif");
  EXPECT_EQ(page_display_name("/in/scan.tif", 2, 3), "/in/scan.tif(page:2)");
}

}  // namespace

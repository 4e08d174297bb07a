// The process runner, with real children.
#include "platform/cmdline.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string file_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProcessTest, ReturnsTheExitCode) {
  EXPECT_EQ(process_run("/bin/sh -c \"exit 3\"", 10000), 3);
  EXPECT_EQ(process_run("sh -c \"exit 0\"", -1), 0);  // bare name found on PATH
  EXPECT_EQ(process_run("  \"/bin/sh\" -c \"exit 255\"", 10000), 255);
}

TEST(ProcessTest, MissingProgramOrEmptyCommandGivesMinusOne) {
  EXPECT_EQ(process_run("/nonexistent/program arg", 10000), -1);
  EXPECT_EQ(process_run("no-such-program-of-ours", 10000), -1);
  EXPECT_EQ(process_run("", 10000), -1);
  EXPECT_EQ(process_run("   ", 10000), -1);
  EXPECT_EQ(process_find_program("no-such-program-of-ours"), "");
  EXPECT_EQ(fs::path(process_find_program("sh")).filename(), "sh");
}

TEST(ProcessTest, EndedBySignalGivesMinusOne) { EXPECT_EQ(process_run("/bin/sh -c \"kill -9 $$\"", 10000), -1); }

TEST(ProcessTest, ChildOverTheLimitIsEndedWith259) {
  EXPECT_EQ(process_run("/bin/sleep 600", 100), kProcessStillActive);
  // One that ignores SIGTERM is killed after the grace period.
  EXPECT_EQ(process_run("/bin/sh -c \"trap '' TERM; exec /bin/sleep 600\"", 100), kProcessStillActive);
}

TEST(ProcessTest, ArgumentsArriveIntactAndStreamsAreHidden) {
  test_support::TempDir temp("process");
  std::string out = temp.file("out dir");
  fs::create_directory(out);
  std::string report = out + "/report";

  // A descriptor of ours without close-on-exec must not reach the child.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);

  std::vector<std::string> arguments = {"with blank", "quote\"inside", "trailing\\", "\\\"", "", "ünï"};
  std::string script =
      "printf '%s|' \"$@\" > \"$0\"; readlink /proc/$$/fd/0 /proc/$$/fd/2 >> \"$0\"; "
      "test -e /proc/$$/fd/" +
      std::to_string(leaked) +
      " && echo leaked >> \"$0\"; "
      "echo to-stdout";
  std::string line = "/bin/sh -c " + cmdline_quote(script) + " " + cmdline_quote(report);
  for (const std::string& a : arguments) line += " " + cmdline_quote(a);
  EXPECT_EQ(process_run(line, 10000), 0);
  close(leaked);

  std::string expected;
  for (const std::string& a : arguments) expected += a + "|";
  expected += "/dev/null\n/dev/null\n";
  EXPECT_EQ(file_read(report), expected);
}

void text_append(const char* data, size_t length, void* context) {
  static_cast<std::string*>(context)->append(data, length);
}

TEST(ProcessTest, StreamedRunPassesEnvironmentAndEveryByteInOrder) {
  setenv("LUMETRA_STREAM_TEST", "ours", 1);
  std::string text;
  // More than a pipe holds, from standard output and error alike.
  std::string script = "echo \"$LUMETRA_STREAM_TEST $LUMETRA_STREAM_ADDED\"; seq 1 30000; echo err >&2; exit 4";
  EXPECT_EQ(process_run_streamed("/bin/sh -c " + cmdline_quote(script),
                                 {"LUMETRA_STREAM_TEST=replaced", "LUMETRA_STREAM_ADDED=added"}, text_append, &text),
            4);
  std::string expected = "replaced added\n";
  for (int i = 1; i <= 30000; ++i) expected += std::to_string(i) + "\n";
  expected += "err\n";
  EXPECT_EQ(text, expected);
  EXPECT_STREQ(getenv("LUMETRA_STREAM_TEST"), "ours");  // our own environment is unchanged
  unsetenv("LUMETRA_STREAM_TEST");

  // Without a sink the output is dropped; the code still comes back.
  EXPECT_EQ(process_run_streamed("/bin/sh -c \"seq 1 30000; exit 2\"", {}, nullptr, nullptr), 2);
  EXPECT_EQ(process_run_streamed("/nonexistent/program", {}, text_append, &text), -1);
  EXPECT_EQ(process_run_streamed("/bin/sh -c \"kill -9 $$\"", {}, nullptr, nullptr), -1);
}

// Launched children run side by side, each with its own output; finishing
// one reads its output and its code.
TEST(ProcessTest, LaunchedChildrenRunAtOnceAndFinishApart) {
  test_support::TempDir dir("launch");
  std::string flag = dir.file("flag");
  // The first waits (5 s at most) for a file that only the second makes.
  std::string waiter = "i=0; while [ ! -e " + flag + " ]; do i=$((i+1)); [ $i -gt 500 ] && exit 9; sleep 0.01; done; "
                       "echo first; seq 1 20000 >&2";
  ProcessLaunch first, second, hidden;
  ASSERT_TRUE(process_launch("/bin/sh -c " + cmdline_quote(waiter), {}, true, &first));
  ASSERT_TRUE(process_launch("/bin/sh -c " + cmdline_quote("echo $LAUNCH_TEST; : > " + flag + "; exit 3"),
                             {"LAUNCH_TEST=second"}, true, &second));
  ASSERT_TRUE(process_launch("/bin/sh -c \"echo dropped; exit 5\"", {}, false, &hidden));
  EXPECT_EQ(hidden.output_fd, -1);

  std::string text;
  EXPECT_EQ(process_finish(&first, text_append, &text), 0);
  std::string expected = "first\n";
  for (int i = 1; i <= 20000; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(first.pid, -1);

  text.clear();
  EXPECT_EQ(process_finish(&second, text_append, &text), 3);
  EXPECT_EQ(text, "second\n");
  EXPECT_EQ(process_finish(&hidden, text_append, &text), 5);
  EXPECT_EQ(text, "second\n");

  // Nothing to launch, or nothing launched.
  ProcessLaunch none;
  EXPECT_FALSE(process_launch("/nonexistent/program", {}, true, &none));
  EXPECT_EQ(none.pid, -1);
  EXPECT_EQ(none.output_fd, -1);
  EXPECT_EQ(process_finish(&none, nullptr, nullptr), -1);
}

}  // namespace

// Running programs as real child processes (never through a shell): with an
// argument vector, extra environment entries, a working directory and a
// time limit, collecting what they print.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace test_support {

// Exit code of run() for a program that was still running when its time
// limit passed (it is then killed), and of run_bounded() for a program
// stopped there.
constexpr int kRunTimedOut = -2;

struct RunOptions {
  std::vector<std::string> env;  // "NAME=value" entries over this process's environment
  std::string cwd;               // working directory ("" = this process's)
  std::string input;             // standard input (empty: at its end at once)
  int limit_ms = 0;              // > 0: killed when it runs longer
  bool merge_output = false;     // standard error into out, in the order written
  bool capture = true;           // false: standard output and error are inherited
  // Output collected through unlinked temporary files instead of pipes: a
  // descendant that keeps them open then does not hold the run up.
  bool via_files = false;
};

struct RunResult {
  int exit_code = -1;      // -1 when the program could not start, died by a signal or was killed
  bool timed_out = false;  // killed after the time limit
  std::string out;         // standard output (and error with merge_output)
  std::string err;         // standard error
};

// Runs the program args[0] (looked up on PATH) and waits for it.
RunResult run_program(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs a program with extra environment entries, in directory cwd when
// given. Returns its exit code, -1 when it could not be started or died by a
// signal. Standard output and error are collected together into output when
// it is given, and inherited otherwise. With limit_ms > 0 a program that
// runs longer is killed and kRunTimedOut returned, so a hang fails the test
// instead of stopping the suite.
int run(const std::vector<std::string>& args, std::string* output = nullptr,
        const std::vector<std::string>& extra_env = {}, const std::string& cwd = "", int limit_ms = 0);

// Runs a program like run() (standard output and error collected into
// output when given), but in a process group of its own, which is ended
// with SIGKILL when it has more than max_processes live members or is still
// running after max_seconds: a fault that makes a program start copies of
// itself without end is stopped early. Anything of the group left after the
// program ended is ended too. Returns the exit code, -1 when the program
// could not be started or died by a signal, kRunTimedOut when it was
// stopped here.
int run_bounded(const std::vector<std::string>& args, std::string* output, const std::vector<std::string>& extra_env,
                const std::string& cwd, int max_processes, int max_seconds);

// Starts a program without waiting for it, with extra environment entries;
// standard input from /dev/null, standard output and error into the files
// out_path and err_path (inherited when ""; one file when both name the
// same). Returns its process id, or -1.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
            const std::string& out_path = "", const std::string& err_path = "");

// Waits for a program begun with start(): its exit code, -1 when it died by
// a signal (or cannot be waited for).
int wait_exit(pid_t pid);

// Waits for a program begun with start() until the deadline; one still
// running then is killed. Returns its exit code, -1 when it died by a signal
// or was killed.
int wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline);

// The number of live processes in process group group.
int process_group_size(pid_t group);

// The children of process parent, from /proc.
std::vector<pid_t> children_of(pid_t parent);

// True when process pid has ended (gone, or a zombie nobody reaped yet).
bool process_ended(pid_t pid);

// The full path of a program on PATH ("" when there is none).
std::string program_path(const std::string& name);

}  // namespace test_support

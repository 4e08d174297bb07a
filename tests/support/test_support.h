// Helpers shared by the test suites: temporary directories, running a
// program as a real child process, and whole-file reads and writes.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace test_support {

// A fresh directory under the temporary directory, removed when done.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "lumetra-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Exit code of run() for a program that was still running when its time
// limit passed (it is then killed).
constexpr int kRunTimedOut = -2;

// The argument and environment vectors of a child: args as given, the extra
// entries in front of this process's environment.
struct ChildVectors {
  ChildVectors(const std::vector<std::string>& args, const std::vector<std::string>& extra_env)
      : env_strings(extra_env) {
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<char*> argv;
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
};

// Runs a program (no shell) with extra environment entries, in directory
// cwd when given. Returns its exit code, -1 when it could not be started or
// died by a signal. Standard output and error are collected into output when
// it is given, and inherited otherwise; with keep_stderr false standard
// error goes to /dev/null instead (output then holds standard output only).
// With limit_ms > 0 a program that runs longer is killed and kRunTimedOut
// returned, so a hang fails the test instead of stopping the suite.
inline int run(const std::vector<std::string>& args, std::string* output = nullptr,
               const std::vector<std::string>& extra_env = {}, const std::string& cwd = "",
               int limit_ms = 0, bool keep_stderr = true) {
  ChildVectors child(args, extra_env);
  std::vector<char*>& argv = child.argv;
  std::vector<char*>& envp = child.envp;

  int pipefd[2] = {-1, -1};
  if (output != nullptr && pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  }
  if (!keep_stderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  auto remaining_ms = [&]() {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  };
  bool timed_out = false;
  if (output != nullptr) {
    close(pipefd[1]);
    char buf[4096];
    for (;;) {
      if (limit_ms > 0 && rc == 0) {
        pollfd ready = {pipefd[0], POLLIN, 0};
        if (poll(&ready, 1, remaining_ms()) == 0) {
          timed_out = true;
          kill(pid, SIGKILL);
        }
      }
      ssize_t n = read(pipefd[0], buf, sizeof buf);
      if (n <= 0) break;
      output->append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
  }
  if (rc != 0) return -1;
  int status = 0;
  if (limit_ms > 0 && !timed_out) {
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && remaining_ms() > 0) usleep(10000);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    timed_out = true;
    kill(pid, SIGKILL);
  }
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (timed_out) return kRunTimedOut;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for a child started by start() until the deadline; one still running
// then is killed. Returns its exit code, -1 when it died by a signal or was
// killed.
inline int wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number of live processes in process group group.
inline int process_group_size(pid_t group) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid pgrp ...": the name may hold blanks and ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int pgrp = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group &&
        state != 'Z') {
      ++count;
    }
  }
  return count;
}

// Runs a program like run() (standard output and error collected into
// output when given), but in a process group of its own, which is ended
// with SIGKILL when it has more than max_processes live members or is still
// running after max_seconds: a fault that makes a program start copies of
// itself without end is stopped early. Anything of the group left after the
// program ended is ended too. Returns the exit code, -1 when the program
// could not be started or died by a signal, -2 when it was stopped here.
inline int run_bounded(const std::vector<std::string>& args, std::string* output,
                       const std::vector<std::string>& extra_env, const std::string& cwd, int max_processes,
                       int max_seconds) {
  ChildVectors child(args, extra_env);

  // The output goes to an unlinked file: a pipe could be held open by
  // whatever the program left running.
  std::string name = (std::filesystem::temp_directory_path() / "lumetra-output-XXXXXX").string();
  int out = mkstemp(name.data());
  if (out < 0) return -1;
  unlink(name.c_str());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, child.argv[0], &actions, &attributes, child.argv.data(), child.envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    close(out);
    return -1;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
  int status = 0;
  bool stopped = false;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (process_group_size(pid) > max_processes || std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (process_group_size(pid) > 0) kill(-pid, SIGKILL);  // whatever is left of the group

  if (output != nullptr) {
    lseek(out, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
  }
  close(out);
  if (stopped) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a program (no shell) without waiting for it, with extra
// environment entries; standard input from /dev/null, standard output and
// error into the files out_path and err_path (inherited when ""; one file
// when both name the same). Returns its process id, or -1.
inline pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                   const std::string& out_path = "", const std::string& err_path = "") {
  ChildVectors child(args, extra_env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (!out_path.empty()) posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), flags, 0600);
  if (!err_path.empty() && err_path == out_path) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else if (!err_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), flags, 0600);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, child.argv[0], &actions, nullptr, child.argv.data(), child.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for a program begun with start(): its exit code, -1 when it died by
// a signal (or cannot be waited for).
inline int wait_exit(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_support

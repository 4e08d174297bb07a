// Helpers shared by the test suites: temporary directories, running a
// program as a real child process, and whole-file reads and writes.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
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

// Runs a program (no shell) with extra environment entries, in directory
// cwd when given. Returns its exit code, -1 when it could not be started or
// died by a signal. Standard output and error are collected into output when
// it is given, and inherited otherwise. With limit_ms > 0 a program that runs
// longer is killed and kRunTimedOut returned, so a hang fails the test
// instead of stopping the suite.
inline int run(const std::vector<std::string>& args, std::string* output = nullptr,
               const std::vector<std::string>& extra_env = {}, const std::string& cwd = "",
               int limit_ms = 0) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings(extra_env);
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipefd[2] = {-1, -1};
  if (output != nullptr && pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  }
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

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_support

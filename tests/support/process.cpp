/*
 * Starts test programs with posix_spawnp and collects their results. run_program is the core:
 * ChildVectors builds the argument and environment vectors, and the child then talks either
 * through pipes driven by a poll loop or through unlinked temporary files (run_via_files). run
 * wraps run_program with merged output. run_bounded starts the child as leader of its own process
 * group and kills the whole group when it grows too large or runs too long. start, wait_exit and
 * wait_until split starting from waiting, and the /proc stat readers support process_group_size,
 * children_of and process_ended.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// environ is the process environment that ChildVectors copies into every child.
extern char** environ;

namespace test_support {

namespace {

// The text of /proc/<pid>/stat ("" when the process is gone). Read with
// plain reads: a process that ends during the read makes it fail with
// ESRCH, which a stream would turn into an exception.
std::string proc_stat_read(const std::string& pid) {
  // O_CLOEXEC keeps this descriptor out of any child spawned at the same time by another thread. A
  // single read of up to 1024 bytes is taken; only the first fields after the name are parsed.
  int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char text[1024];
  ssize_t got = read(fd, text, sizeof text);
  close(fd);
  return got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string();
}

// The argument and environment vectors of a child: args as given, the extra
// entries in place of same-named ones of this process's environment.
struct ChildVectors {
  // argv and envp point into this object's own strings. The string vectors must not be resized
  // after construction, and the object must outlive the spawn call.
  ChildVectors(const std::vector<std::string>& args, const std::vector<std::string>& extra_env)
      : arg_strings(args), env_strings(extra_env) {
    for (auto& a : arg_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      // The name keeps its '=', so "PATH=" does not match an entry such as "PATHX=1".
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      // The extra entries are already at the front of env_strings, and any inherited entry with
      // the same name is dropped, so the extra value wins.
      for (const auto& extra : extra_env) replaced = replaced || extra.compare(0, name.size(), name) == 0;
      if (!replaced) env_strings.push_back(entry);
    }
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> arg_strings;
  std::vector<std::string> env_strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// A child ended by a signal gives -1, as a failed wait does.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Resetting fd to -1 makes a second call harmless. The close_all lambda and the final cleanup in
// run_program call this on descriptors that may already be closed.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// An unlinked temporary file open for reading and writing, or -1.
int scratch_fd() {
  // The name is unlinked at once, so the file vanishes when its last descriptor closes. O_CLOEXEC
  // stops the original descriptor from passing to children; only the dup2 copies reach the child.
  std::string name = (std::filesystem::temp_directory_path() / "lumetra-output-XXXXXX").string();
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

std::string fd_contents(int fd) {
  std::string text;
  // The child wrote through a shared file offset, so reading must start from offset 0. With merged
  // output err is -1, and its contents come back as "".
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// run_program with input, output and error in temporary files; the child is
// waited for (and killed at the time limit) without reading from it.
RunResult run_via_files(const ChildVectors& child, const RunOptions& options) {
  RunResult result;
  // With merge_output no error file is made, and stderr is pointed at the output file below.
  int in = scratch_fd(), out = scratch_fd(), err = options.merge_output ? -1 : scratch_fd();
  auto close_all = [&]() {
    close_fd(in);
    close_fd(out);
    close_fd(err);
  };
  // The whole input is written before the child starts and then rewound, so the child reads it
  // from the beginning.
  if (in < 0 || out < 0 || (!options.merge_output && err < 0) ||
      write(in, options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size()) ||
      lseek(in, 0, SEEK_SET) != 0) {
    close_all();
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on descriptors 0, 1 and 2, so the child keeps them while the
  // O_CLOEXEC originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, options.merge_output ? out : err, 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, child.argv[0], &actions, nullptr, child.argv.data(), child.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    close_all();
    return result;
  }
  int status = 0;
  if (options.limit_ms > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.limit_ms);
    const int code = wait_until(pid, deadline);
    // wait_until returns -1 both on a kill and on a wait error. Checking the clock tells the two
    // apart, so only the first counts as a time-out.
    result.timed_out = code == -1 && std::chrono::steady_clock::now() >= deadline;
    result.exit_code = result.timed_out ? -1 : code;
  } else {
    result.exit_code = waitpid(pid, &status, 0) == pid ? exit_code_of(status) : -1;
  }
  // The child has already ended, so each file holds its whole output, with no pipe buffer limit in
  // the way.
  result.out = fd_contents(out);
  result.err = fd_contents(err);
  close_all();
  return result;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result;
  // An empty command gives a default RunResult without starting anything.
  if (args.empty()) return result;
  ChildVectors child(args, options.env);
  // The file route is taken only when output is also captured; otherwise the pipes below are used.
  if (options.via_files && options.capture) return run_via_files(child, options);

  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  // A stdin pipe is made even without capture, so the child never reads this process's own
  // standard input.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return result;
  // If one capture pipe cannot be made, every pipe made so far is closed; close_fd skips those
  // still at -1.
  if (options.capture && (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)) {
    for (int* fds : {in_pipe, out_pipe, err_pipe}) {
      close_fd(fds[0]);
      close_fd(fds[1]);
    }
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  if (options.capture) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, options.merge_output ? out_pipe[1] : err_pipe[1], 2);
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, child.argv[0], &actions, nullptr, child.argv.data(), child.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here, so a read returns end-of-file once the child and anything
  // holding its copies have closed them.
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    close_fd(in_pipe[1]);
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    return result;
  }

  // Feed standard input and drain both outputs together, so no pipe fills up.
  using Clock = std::chrono::steady_clock;
  // The deadline is computed even when there is no limit; poll_wait ignores it then.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.limit_ms);
  // Milliseconds left before the time limit (-1: no limit), 0 once it passed.
  auto poll_wait = [&]() -> int {
    if (options.limit_ms <= 0) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  };
  size_t written = 0;
  int in_fd = in_pipe[1];
  // With no input the write end closes at once, so the child sees end-of-file immediately and
  // SIGPIPE is left alone.
  if (options.input.empty()) close_fd(in_fd);
  // A child that ignores its input must not end this process with SIGPIPE.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // SIGPIPE is ignored only while input is being fed. This is process-wide and is restored after
  // the loop.
  const bool pipe_ignored = in_fd >= 0 && sigaction(SIGPIPE, &ignore, &saved) == 0;
  // The loop runs until both outputs reach end-of-file and the input is fully written or
  // abandoned.
  while (out_pipe[0] >= 0 || err_pipe[0] >= 0 || in_fd >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (out_pipe[0] >= 0) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_pipe[0] >= 0) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    const int wait = poll_wait();
    // poll_wait returns 0 only when a limit is set and has passed; with no limit it returns -1 and
    // poll waits forever.
    if (wait == 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // A signal interrupting poll is retried; any other poll error ends the loop.
    if (poll(fds, n, wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // revents also reports POLLHUP and POLLERR. A read then returns 0 or -1, and the descriptor
      // is closed.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A short write resumes later at offset written. A failed write, such as EPIPE once the
        // child closed its input, stops feeding.
        if (w <= 0 || written == options.input.size()) close_fd(in_fd);
        continue;
      }
      char buffer[65536];
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      const bool is_out = fds[i].fd == out_pipe[0];
      if (r <= 0) {
        close_fd(is_out ? out_pipe[0] : err_pipe[0]);
      } else {
        (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(r));
      }
    }
  }
  close_fd(in_fd);
  close_fd(out_pipe[0]);
  close_fd(err_pipe[0]);
  if (pipe_ignored) sigaction(SIGPIPE, &saved, nullptr);

  int status = 0;
  pid_t done = 0;
  // The child may have closed its outputs and still be running. The loop checks every 10 ms until
  // it exits or the time left runs out.
  if (options.limit_ms > 0 && !result.timed_out) {
    // The outputs are closed; the exit is waited for within what is left.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && poll_wait() > 0) poll(nullptr, 0, 10);
    if (done == 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
    }
  }
  // A blocking wait reaps the child in every remaining case, including after SIGKILL, so no zombie
  // is left.
  if (done != pid) done = waitpid(pid, &status, 0);
  // After a time-out exit_code keeps its default, and callers look at timed_out instead.
  if (done == pid && !result.timed_out) result.exit_code = exit_code_of(status);
  return result;
}

// The output is appended, not assigned, so a caller's earlier text is kept. A time-out becomes
// kRunTimedOut.
int run(const std::vector<std::string>& args, std::string* output, const std::vector<std::string>& extra_env,
        const std::string& cwd, int limit_ms) {
  RunOptions options;
  options.env = extra_env;
  options.cwd = cwd;
  options.limit_ms = limit_ms;
  options.merge_output = true;
  options.capture = output != nullptr;
  RunResult result = run_program(args, options);
  if (output != nullptr) output->append(result.out);
  return result.timed_out ? kRunTimedOut : result.exit_code;
}

// Counts processes in /proc whose process group is group, skipping zombies. The count is 0 once
// every member has ended and been reaped or has become a zombie.
int process_group_size(pid_t group) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = proc_stat_read(name);
    // "pid (name) state ppid pgrp ...": the name may hold blanks and ')'.
    size_t close_at = stat.rfind(')');
    if (close_at == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int pgrp = 0;
    // For "42 (a b) S 1 42 ...", the parsed fields are state S, parent 1 and pgrp 42.
    if (sscanf(stat.c_str() + close_at + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group &&
        state != 'Z') {
      ++count;
    }
  }
  return count;
}

int run_bounded(const std::vector<std::string>& args, std::string* output, const std::vector<std::string>& extra_env,
                const std::string& cwd, int max_processes, int max_seconds) {
  if (args.empty()) return -1;
  ChildVectors child(args, extra_env);

  // The output goes to an unlinked file: a pipe could be held open by
  // whatever the program left running.
  std::string name = (std::filesystem::temp_directory_path() / "lumetra-output-XXXXXX").string();
  int out = mkstemp(name.data());
  if (out < 0) return -1;
  unlink(name.c_str());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null, so the program cannot wait on this process's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Process group 0 makes the child the leader of a new group whose id is its pid. kill(-pid) then
  // reaches every descendant that stayed in that group.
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
    // The group size and the deadline are checked every 20 ms. The count includes the leader
    // itself while it has not been reaped.
    if (process_group_size(pid) > max_processes || std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Descendants may outlive the leader, so the rest of the group is killed after the leader has
  // been reaped.
  if (process_group_size(pid) > 0) kill(-pid, SIGKILL);  // whatever is left of the group

  if (output != nullptr) {
    // The child wrote through the shared offset, so the file is rewound before it is read back.
    lseek(out, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
  }
  close(out);
  if (stopped) return kRunTimedOut;
  return exit_code_of(status);
}

// With an empty path the child inherits this process's descriptor. When both paths are the same,
// stderr is a dup of stdout, so the two share one offset and do not overwrite each other. Files
// are created with mode 0600 and truncated.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
            const std::string& out_path, const std::string& err_path) {
  if (args.empty()) return -1;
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

int wait_exit(pid_t pid) {
  int status = 0;
  // A pid from a failed start (-1) or a failed wait gives -1; death by a signal also gives -1.
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return exit_code_of(status);
}

// Polls every 20 ms and retries on EINTR. At the deadline the child is killed and reaped, and -1
// is returned.
int wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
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
  return exit_code_of(status);
}

std::string program_path(const std::string& name) {
  // A name with a slash is not searched: it is returned only if it is executable.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = getenv("PATH");
  // An unset or empty PATH falls back to the usual system directories.
  std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  // The loop runs while begin <= dirs.size(), so the empty part after a final ':' is still tried.
  // An empty part means the current directory: "/a::/b" tries /a/x, ./x and /b/x.
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(begin, end - begin);
    candidate = (candidate.empty() ? "." : candidate) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "";
}

// Lists the direct children of parent by the parent pid in /proc, in any state, zombies included.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = proc_stat_read(name);
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      children.push_back(std::stoi(name));
  }
  return children;
}

bool process_ended(pid_t pid) {
  std::string stat = proc_stat_read(std::to_string(pid));
  size_t close = stat.rfind(')');
  // A process counts as ended when its stat file is gone or its state, two characters after the
  // last ')', is Z.
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

}  // namespace test_support

// Child processes through posix_spawn.
#include "platform/process.h"

#include "platform/cmdline.h"
#include "platform/locations.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const int kGraceMs = 500;
const int kCapturePollMs = 100;

bool file_is_executable(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Waits for pid up to limit_ms (forever when negative). True when it ended;
// status then holds its wait status.
bool child_wait(pid_t pid, int limit_ms, int* status) {
  if (limit_ms < 0) {
    while (waitpid(pid, status, 0) < 0) {
      if (errno != EINTR) return true;  // nothing left to wait for
    }
    return true;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    std::this_thread::sleep_for(std::min(pause, left));
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

}  // namespace

std::string process_find_program(const std::string& program) {
  if (program.empty()) return std::string();
  if (program.find('/') != std::string::npos) return program;
  std::string beside = engine_directory() + "/" + program;
  if (file_is_executable(beside)) return beside;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir.push_back('.');  // an empty entry is the current directory
    std::string candidate = dir + "/" + program;
    if (file_is_executable(candidate)) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return std::string();
}

int process_wait_limit(int default_ms) {
  static const int override_ms = [] {
    const char* text = getenv("LUMETRA_CHILD_WAIT_MS");
    if (!text || !*text) return -1;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (*end != '\0' || value <= 0 || value > INT_MAX) return -1;
    return static_cast<int>(value);
  }();
  return override_ms > 0 ? override_ms : default_ms;
}

namespace {

// Children started without waiting; reaped whenever another child is run,
// so that none is left as a zombie while the engine goes on.
// The desktop program starts children from more than one thread.
std::vector<pid_t> g_detached;
std::mutex g_detached_mutex;

void detached_reap() {
  std::lock_guard<std::mutex> lock(g_detached_mutex);
  for (size_t i = 0; i < g_detached.size();) {
    int status = 0;
    pid_t done = waitpid(g_detached[i], &status, WNOHANG);
    if (done == g_detached[i] || (done < 0 && errno == ECHILD)) {
      g_detached.erase(g_detached.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Starts command_line with standard input from /dev/null and standard output
// and error on output_fd (/dev/null when negative), with the environment
// envp (ours when null). Returns the child's id, or -1 when the command is
// empty, the program is missing or the start fails.
pid_t child_spawn(const std::string& command_line, int output_fd, char* const* envp = nullptr) {
  detached_reap();
  std::vector<std::string> arguments = cmdline_split(command_line);
  if (arguments.empty()) return -1;
  std::string program = process_find_program(arguments[0]);
  if (program.empty()) return -1;

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The child inherits no other descriptor of ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

  // The child starts with no blocked signals and default dispositions: the
  // engine blocks its interrupt signals (a clean-up thread waits for them)
  // and ignores SIGXFSZ, and neither may reach the programs it starts.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGXFSZ}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp ? envp : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Reads the output of child pid from fd, room bytes at most into target per
// read, and calls got with the length of each read. Ends when every writer
// has closed the pipe, or when the child has ended and nothing more is
// waiting (a descendant may still hold the pipe open); the pipe is polled
// every 100 ms. There is no time limit. fd is closed before the child is
// waited for, so a child still writing is not left blocked on a full pipe.
// Returns the child's wait status.
int pipe_drain(pid_t pid, int fd, char* target, size_t room, const std::function<void(size_t)>& got) {
  bool ended = false;
  int status = 0;
  for (;;) {
    struct pollfd waiting = {fd, POLLIN, 0};
    int ready = poll(&waiting, 1, kCapturePollMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
      if (ended) {
        struct pollfd last = {fd, POLLIN, 0};
        if (poll(&last, 1, 0) <= 0 || !(last.revents & POLLIN)) break;
      }
      continue;
    }
    ssize_t length = read(fd, target, room);
    if (length < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (length == 0) break;  // every writer has closed the pipe
    got(static_cast<size_t>(length));
  }
  close(fd);
  if (!ended) child_wait(pid, -1, &status);
  return status;
}

// This process's environment with the entries of extra ("NAME=value") added,
// each replacing an entry of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string_view name = name_of(*e);
    bool replaced = false;
    for (const std::string& added : extra) replaced = replaced || name_of(added) == name;
    if (!replaced) entries.emplace_back(*e);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Keeps the text of the latest read: backspaces become blanks and the text
// ends before a "Press any key to continue . . ." prompt.
void captured_text_tidy(char* text, size_t length) {
  static const std::string_view kPrompt = "Press any key to continue . . .";
  text[length] = '\0';
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\b') text[i] = ' ';
  }
  std::string_view view(text, length);
  size_t at = view.find(kPrompt);
  if (at != std::string_view::npos) text[at] = '\0';
}

}  // namespace

int process_run(const std::string& command_line, int wait_ms, const std::vector<std::string>& environment) {
  std::vector<std::string> entries;
  std::vector<char*> envp;
  if (!environment.empty()) {
    entries = environment_with(environment);
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  pid_t pid = child_spawn(command_line, -1, envp.empty() ? nullptr : envp.data());
  if (pid < 0) return -1;

  int status = 0;
  if (!child_wait(pid, wait_ms, &status)) {
    kill(pid, SIGTERM);
    if (!child_wait(pid, kGraceMs, &status)) {
      kill(pid, SIGKILL);
      child_wait(pid, -1, &status);
    }
    return kProcessStillActive;
  }
  return exit_code_of(status);
}

int process_start(const std::string& command_line) {
  pid_t pid = child_spawn(command_line, -1);
  if (pid < 0) return -1;
  std::lock_guard<std::mutex> lock(g_detached_mutex);
  g_detached.push_back(pid);
  return 0;
}

bool process_capture(const std::string& command_line, char* buffer, size_t size, int* exit_code) {
  if (exit_code) *exit_code = -1;
  if (buffer && size > 0) buffer[0] = '\0';
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = child_spawn(command_line, fds[1]);
  // Only the child writes: with our write end closed the pipe reports its
  // end as soon as the child (and whatever it started) has closed it.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }

  // Output goes into the caller's buffer from its start; without room for
  // text it is read and dropped, so the child never blocks on a full pipe.
  char scratch[4096];
  bool keep = buffer && size >= 2;
  char* target = keep ? buffer : scratch;
  size_t room = keep ? size - 1 : sizeof scratch;
  int status = pipe_drain(pid, fds[0], target, room, [&](size_t length) {
    if (keep) captured_text_tidy(buffer, length);
  });
  if (exit_code) *exit_code = exit_code_of(status);
  return true;
}

bool process_launch(const std::string& command_line, const std::vector<std::string>& environment,
                    bool capture_output, ProcessLaunch* child) {
  *child = ProcessLaunch();
  std::vector<std::string> entries = environment_with(environment);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int fds[2] = {-1, -1};
  if (capture_output && pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = child_spawn(command_line, fds[1], envp.data());
  // Only the child writes: with our write end closed the pipe reports its
  // end as soon as the child (and whatever it started) has closed it.
  if (fds[1] >= 0) close(fds[1]);
  if (pid < 0) {
    if (fds[0] >= 0) close(fds[0]);
    return false;
  }
  child->pid = pid;
  child->output_fd = fds[0];
  return true;
}

int process_finish(ProcessLaunch* child, ProcessOutputSink sink, void* context) {
  pid_t pid = child->pid;
  int fd = child->output_fd;
  *child = ProcessLaunch();
  if (pid <= 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  int status = 0;
  if (fd < 0) {
    child_wait(pid, -1, &status);
  } else {
    char piece[4096];
    status = pipe_drain(pid, fd, piece, sizeof piece, [&](size_t length) {
      if (sink) sink(piece, length, context);
    });
  }
  return exit_code_of(status);
}

int process_run_streamed(const std::string& command_line, const std::vector<std::string>& environment,
                         ProcessOutputSink sink, void* context) {
  ProcessLaunch child;
  if (!process_launch(command_line, environment, sink != nullptr, &child)) return -1;
  return process_finish(&child, sink, context);
}

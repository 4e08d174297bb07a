// Interrupted runs, handled on a thread of their own.
//
// Why a thread and not a signal handler: the clean-up reads the record of
// created files (a locked list of strings), removes a directory tree and
// looks for children in /proc, all of which lock or allocate. A handler may
// have interrupted the very code that holds that lock or the allocator, so
// none of it would be safe there. Instead the three signals are blocked in
// every thread from the start of main, and one thread takes them with
// sigwait: it runs as ordinary code and may lock, allocate and wait.
//
// The main thread goes on while the clean-up runs; the order of the steps
// keeps that harmless. Children end first, so that none writes a file after
// it was removed; then the recorded files and the private directory go; then
// a second sweep catches a child or a file the main thread started in the
// meantime; _exit then ends every thread at once. Steps of the main thread
// that must not be cut in two (creating a file and recording it, renaming
// the output into place) hold the gate, which the clean-up takes first.
#include "engine/run/run_interrupt.h"

#include "platform/run_files.h"
#include "platform/tempfile.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A child's time to end after SIGTERM before it gets SIGKILL. A batch child
// (the engine itself) cleans up its own files in that time.
constexpr int kTermGraceMs = 500;
// The longest wait for a child to be gone after SIGKILL.
constexpr int kKillWaitMs = 1000;

// Process-wide by nature, as signals are. Never destroyed: the clean-up
// thread may still use it while the process exits.
struct InterruptState {
  std::mutex gate;  // held by a clean-up from its start, by RunInterruptHold, and after run_interrupt_stop
  sigset_t signals;
};

InterruptState& interrupt_state() {
  static InterruptState* state = new InterruptState;
  return *state;
}

// A child of this process. fd is a process descriptor (pidfd) when the
// system has them: it keeps naming the same process even once its number is
// free again, so a signal never reaches a stranger.
struct Child {
  pid_t pid = 0;
  int fd = -1;
};

// The parent and the state letter of process pid, from /proc/PID/stat.
// False when the process is gone.
bool process_stat(pid_t pid, pid_t* parent, char* state) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  const char* name_end = strrchr(text, ')');
  int ppid = 0;
  if (!name_end || sscanf(name_end + 1, " %c %d", state, &ppid) != 2) return false;
  *parent = ppid;
  return true;
}

bool is_child(pid_t pid) {
  pid_t parent = 0;
  char state = 0;
  return process_stat(pid, &parent, &state) && parent == getpid();
}

int pidfd_open_checked(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// The children running now (one per page in flight at most, and the
// run's own).
std::vector<Child> children_find() {
  std::vector<Child> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long number = strtol(entry->d_name, &end, 10);
    if (*end != '\0' || number <= 0) continue;
    pid_t pid = static_cast<pid_t>(number);
    if (!is_child(pid)) continue;
    Child child{pid, pidfd_open_checked(pid)};
    // Still ours once the descriptor is open: the number was not handed to
    // another process between the look and the open.
    if (child.fd >= 0 && !is_child(pid)) {
      close(child.fd);
      continue;
    }
    children.push_back(child);
  }
  closedir(proc);
  return children;
}

void child_signal(const Child& child, int sig) {
#ifdef SYS_pidfd_send_signal
  if (child.fd >= 0) {
    syscall(SYS_pidfd_send_signal, child.fd, sig, nullptr, 0);
    return;
  }
#endif
  kill(child.pid, sig);
}

bool child_ended(const Child& child) {
  if (child.fd >= 0) {
    pollfd ready = {child.fd, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
  }
  pid_t parent = 0;
  char state = 0;
  return !process_stat(child.pid, &parent, &state) || parent != getpid() || state == 'Z';
}

// Waits up to limit_ms for every child to end; true when they all did.
bool children_wait(const std::vector<Child>& children, int limit_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    bool all = true;
    for (const Child& child : children) all = all && child_ended(child);
    if (all) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Ends every child: SIGTERM, and SIGKILL for those still there after the
// grace period. Returns once they have ended (or the wait ran out).
void children_end() {
  std::vector<Child> children = children_find();
  for (const Child& child : children) child_signal(child, SIGTERM);
  if (!children_wait(children, kTermGraceMs)) {
    for (const Child& child : children) {
      if (!child_ended(child)) child_signal(child, SIGKILL);
    }
    children_wait(children, kKillWaitMs);
  }
  for (const Child& child : children) {
    if (child.fd >= 0) close(child.fd);
  }
}

void* interrupt_wait(void*) {
  InterruptState& state = interrupt_state();
  int sig = 0;
  while (sigwait(&state.signals, &sig) != 0) {
  }
  // Blocks for good when the run is already over (run_interrupt_stop holds
  // the gate): the process then ends with the run's own exit code.
  state.gate.lock();
  children_end();
  run_files_remove_all();
  run_directory_remove();
  // What the main thread started while the above ran; a file it makes
  // from now on is removed as soon as it is recorded.
  children_end();
  run_files_close();
  _exit(128 + sig);
}

}  // namespace

void run_interrupt_start() {
  InterruptState& state = interrupt_state();
  // Writing past a file size limit then fails with EFBIG, which the run
  // reports, instead of the kernel ending the process with nothing cleaned.
  signal(SIGXFSZ, SIG_IGN);

  sigemptyset(&state.signals);
  for (int sig : kInterruptSignals) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&state.signals, sig);
  }
  if (pthread_sigmask(SIG_BLOCK, &state.signals, nullptr) != 0) return;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, interrupt_wait, nullptr);
  pthread_attr_destroy(&attributes);
  // Without the thread the signals keep their default effect.
  if (error != 0) pthread_sigmask(SIG_UNBLOCK, &state.signals, nullptr);
}

void run_interrupt_stop() {
  interrupt_state().gate.lock();  // kept until the process ends
}

RunInterruptHold::RunInterruptHold() { interrupt_state().gate.lock(); }

RunInterruptHold::~RunInterruptHold() { interrupt_state().gate.unlock(); }

void run_interrupt_pass() { RunInterruptHold pass; }

// Temporary files and the per-run directory.
#include "platform/tempfile.h"

#include "platform/run_files.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool directory_exists(const char* path) {
  struct stat info;
  return path && *path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The run's private directory and the process that made it. Read by the
// interrupt clean-up on its own thread, so every access holds the lock.
struct RunDirectory {
  std::mutex lock;
  std::string path;
  pid_t owner = 0;
  bool exit_hook = false;  // removal at exit registered
  pid_t closed_by = 0;     // the process that removed it: none is made again
};

RunDirectory& run_directory_state() {
  static RunDirectory* state = new RunDirectory;  // never destroyed: used up to exit
  return *state;
}

void run_directory_remove_at_exit() { run_directory_remove(); }

}  // namespace

std::string temp_directory() {
  for (const char* name : {"TMPDIR", "TMP"}) {
    const char* value = getenv(name);
    if (directory_exists(value)) {
      std::string dir = value;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      return dir;
    }
  }
  return "/tmp";
}

int temp_file_open(const std::string& prefix, const std::string& suffix, std::string* path) {
  std::string name = temp_directory() + "/" + prefix + "XXXXXX" + suffix;
  int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd >= 0 && path) *path = name;
  return fd;
}

std::string temp_file_create(const std::string& prefix, const std::string& suffix) {
  std::string path;
  int fd = temp_file_open(prefix, suffix, &path);
  if (fd < 0) return std::string();
  close(fd);
  return path;
}

std::string make_temp_name(const std::string& directory, const char* extension, const char* prefix) {
  std::string ext = extension ? extension : "";
  std::string start = prefix ? prefix : "pdf";
  std::string name = directory + "/" + start + "XXXXXX" + ext;
  int fd = directory.empty() ? -1 : mkstemps(name.data(), static_cast<int>(ext.size()));
  if (fd < 0) {
    name = temp_file_create(start, ext);
  } else {
    close(fd);
  }
  run_file_add(name);
  return name;
}

std::string run_directory() {
  RunDirectory& state = run_directory_state();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.path.empty() && state.owner == getpid()) return state.path;
  // Once removed (the process is ending), no new one is made behind the
  // clean-up's back.
  if (state.closed_by == getpid()) return std::string();
  std::string name = temp_directory() + "/lumetra-XXXXXX";
  if (!mkdtemp(name.data())) return std::string();
  state.path = name;
  state.owner = getpid();
  if (!state.exit_hook) {
    state.exit_hook = true;
    atexit(run_directory_remove_at_exit);
  }
  return state.path;
}

void run_directory_remove() {
  RunDirectory& state = run_directory_state();
  std::lock_guard<std::mutex> guard(state.lock);
  // Only the process that made it removes it.
  if (!state.path.empty() && getpid() != state.owner) return;
  state.closed_by = getpid();
  if (state.path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(state.path, ec);
  state.path.clear();
  state.owner = 0;
}

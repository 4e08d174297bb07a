// Temporary files and the per-run directory.
#include "platform/tempfile.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool directory_exists(const char* path) {
  struct stat info;
  return path && *path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::string g_run_directory;
pid_t g_run_directory_owner = 0;

void run_directory_remove() {
  // Only the process that made it removes it.
  if (g_run_directory.empty() || getpid() != g_run_directory_owner) return;
  std::error_code ec;
  std::filesystem::remove_all(g_run_directory, ec);
}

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

std::string run_directory() {
  if (!g_run_directory.empty() && g_run_directory_owner == getpid()) return g_run_directory;
  std::string name = temp_directory() + "/lumetra-XXXXXX";
  if (!mkdtemp(name.data())) return std::string();
  bool first = g_run_directory_owner == 0;
  g_run_directory = name;
  g_run_directory_owner = getpid();
  if (first) atexit(run_directory_remove);
  return g_run_directory;
}

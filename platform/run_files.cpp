// The record of the files this process created.
#include "platform/run_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// A set, so that a run with many thousands of page files records and
// removes each in constant time.
struct RunFiles {
  std::mutex lock;
  std::unordered_set<std::string> paths;
  bool closed = false;  // run_files_close was called
};

RunFiles& run_files() {
  static RunFiles* files = new RunFiles;  // never destroyed: used up to _exit
  return *files;
}

}  // namespace

void run_file_add(const std::string& path) {
  if (path.empty()) return;
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  if (files.closed) {
    std::remove(path.c_str());
    return;
  }
  files.paths.insert(path);
}

int run_file_create(const std::string& path, int flags, int mode) {
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  if (files.closed) {
    errno = ECANCELED;
    return -1;
  }
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
  if (fd >= 0) files.paths.insert(path);
  return fd;
}

void run_file_forget(const std::string& path) {
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  files.paths.erase(path);
}

bool run_file_owned(const std::string& path) {
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  return files.paths.count(path) != 0;
}

bool run_file_remove(const std::string& path) {
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  if (files.paths.erase(path) == 0) return false;
  std::remove(path.c_str());
  return true;
}

namespace {

// Removes every recorded file; files.lock is held.
void recorded_remove(RunFiles& files) {
  // Longer paths first: a file goes before the directory that holds it.
  std::vector<std::string> paths(files.paths.begin(), files.paths.end());
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& path : paths) std::remove(path.c_str());
  files.paths.clear();
}

}  // namespace

void run_files_remove_all() {
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  recorded_remove(files);
}

void run_files_close() {
  RunFiles& files = run_files();
  // One hold of the lock: nothing is recorded between the removal and the
  // closing.
  std::lock_guard<std::mutex> guard(files.lock);
  recorded_remove(files);
  files.closed = true;
}

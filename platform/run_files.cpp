// The record of the files this process created.
#include "platform/run_files.h"

#include <algorithm>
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
  files.paths.insert(path);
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

void run_files_remove_all() {
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  // Longer paths first: a file goes before the directory that holds it.
  std::vector<std::string> paths(files.paths.begin(), files.paths.end());
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& path : paths) std::remove(path.c_str());
  files.paths.clear();
}

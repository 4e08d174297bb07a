// The record of the files this process created.
#include "platform/run_files.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct RunFiles {
  std::mutex lock;
  std::vector<std::string> paths;  // in the order of recording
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
  if (std::find(files.paths.begin(), files.paths.end(), path) == files.paths.end()) files.paths.push_back(path);
}

void run_file_forget(const std::string& path) {
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  files.paths.erase(std::remove(files.paths.begin(), files.paths.end(), path), files.paths.end());
}

bool run_file_owned(const std::string& path) {
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  return std::find(files.paths.begin(), files.paths.end(), path) != files.paths.end();
}

bool run_file_remove(const std::string& path) {
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  auto found = std::find(files.paths.begin(), files.paths.end(), path);
  if (found == files.paths.end()) return false;
  files.paths.erase(found);
  std::remove(path.c_str());
  return true;
}

void run_files_remove_all() {
  RunFiles& files = run_files();
  std::lock_guard<std::mutex> guard(files.lock);
  for (auto it = files.paths.rbegin(); it != files.paths.rend(); ++it) std::remove(it->c_str());
  files.paths.clear();
}

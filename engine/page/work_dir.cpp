// The working directory of one page.
#include "engine/page/work_dir.h"

#include <algorithm>
#include <cstdlib>

#include "platform/run_files.h"
#include "platform/tempfile.h"

std::string work_dir_parent(const WorkDir* work) { return work->parent.empty() ? run_directory() : work->parent; }

std::string work_dir_path(WorkDir* work) {
  if (!work->path.empty()) return work->path;
  const std::string run = work_dir_parent(work);
  if (run.empty()) return std::string();
  std::string name = run + "/pageXXXXXX";
  if (!mkdtemp(name.data())) return std::string();
  run_file_add(name);
  work->path = name;
  return work->path;
}

std::string work_dir_file(WorkDir* work, const std::string& name) {
  const std::string dir = work_dir_path(work);
  if (dir.empty() || name.empty() || name.find('/') != std::string::npos) return std::string();
  std::string path = dir + "/" + name;
  if (std::find(work->files.begin(), work->files.end(), path) == work->files.end()) {
    run_file_add(path);
    work->files.push_back(path);
  }
  return path;
}

void work_dir_remove(WorkDir* work) {
  for (auto it = work->files.rbegin(); it != work->files.rend(); ++it) run_file_remove(*it);
  work->files.clear();
  // The directory goes once it is empty; anything a program left there
  // under another name goes with the run's private directory.
  if (!work->path.empty()) run_file_remove(work->path);
  work->path.clear();
}

// Directory listing.
#include "platform/directory.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <memory>

// "*.*" is treated as matching every name, including names with no dot, which fnmatch alone would
// refuse for that pattern.
bool wildcard_match(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

std::vector<DirEntry> dir_list(const std::string& directory, const std::string& pattern) {
  std::vector<DirEntry> entries;
  std::string base = directory.empty() ? std::string(".") : directory;
  // The unique_ptr closes the directory stream on every return, including the early one for an
  // empty match list.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(base.c_str()), closedir);
  if (!dir) return entries;
  // The slash is added only when missing, so "dir" and "dir/" both give "dir/name" for the stat
  // below.
  if (base.back() != '/') base += '/';
  while (struct dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!wildcard_match(pattern, name)) continue;
    bool is_directory;
    if (entry->d_type == DT_DIR) {
      is_directory = true;
    } else if (entry->d_type == DT_REG) {
      is_directory = false;
    } else {
      // The entry type may be unknown or a symbolic link; stat follows links, and an entry stat
      // fails on counts as not a directory.
      struct stat info;
      is_directory = stat((base + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries.push_back({name, is_directory});
  }
  return entries;
}

// Directory listing with wildcard patterns.
#pragma once

#include <string>
#include <vector>

struct DirEntry {
  std::string name;   // the entry's name, without its directory
  bool is_directory;  // true for a directory (symbolic links are followed)
};

// True when name matches pattern: "*.*" matches every name; any other pattern
// matches like fnmatch with case folding ("*", "?", "[...]").
bool wildcard_match(const std::string& pattern, const std::string& name);

// The entries of directory (the current directory when empty) whose names
// match pattern, in the order the system gives them; "." and ".." are left
// out. An unreadable or missing directory gives an empty list.
std::vector<DirEntry> dir_list(const std::string& directory, const std::string& pattern);

// Telling an input that is the run's output file.
#include "engine/run/output_guard.h"

#include "engine/run/messages.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

// The absolute path of a file that may not exist: its directory resolved,
// then its name. A dangling symbolic link stands for the file it names
// (followed a few steps at most).
std::string resolved_path(std::string path) {
  for (int step = 0; step < 8; ++step) {
    std::string real = real_path(path);
    if (!real.empty()) return real;
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) break;
    std::string link(target, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string real_directory = real_path(directory);
  if (real_directory.empty()) return path;
  return (real_directory == "/" ? "" : real_directory) + "/" + name;
}

}  // namespace

OutputIdentity output_identity_of(const std::string& output_path) {
  OutputIdentity identity;
  if (output_path.empty()) return identity;
  struct stat info;
  if (output_path == "-") {
    // Standard output redirected into a file: that file is the output.
    if (fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
      identity.known = identity.has_inode = true;
      identity.device = info.st_dev;
      identity.inode = info.st_ino;
    }
    return identity;
  }
  identity.known = true;
  if (stat(output_path.c_str(), &info) == 0) {
    identity.has_inode = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
  }
  identity.resolved = resolved_path(output_path);
  return identity;
}

bool output_identity_matches(const OutputIdentity& output, const std::string& input) {
  if (!output.known || input.empty()) return false;
  struct stat info;
  if (stat(input.c_str(), &info) == 0) {
    if (output.has_inode) return info.st_dev == output.device && info.st_ino == output.inode;
    // The output did not exist when the run began: an input is it when it
    // is the file now at the output's resolved path (one look there rather
    // than resolving the input's path, link by link, for every page).
    struct stat at_output;
    return !output.resolved.empty() && stat(output.resolved.c_str(), &at_output) == 0 &&
           at_output.st_dev == info.st_dev && at_output.st_ino == info.st_ino;
  } else if (output.has_inode) {
    return false;  // a missing input cannot be an existing output
  }
  return !output.resolved.empty() && resolved_path(input) == output.resolved;
}

bool input_refused_as_output(const OutputIdentity& output, MessageSink* messages, const char* path) {
  if (!path || !output_identity_matches(output, path)) return false;
  engine_message(messages, "[failed] %s\n", path);
  return true;
}

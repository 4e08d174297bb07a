// Replacing a file through a temporary file and a rename.
#include "common/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's file creation mask, read without changing it (changing it
// and back would race with other threads).
mode_t current_umask() {
  mode_t mask = 022;
  if (FILE* f = fopen("/proc/self/status", "re")) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      if (strncmp(line, "Umask:", 6) == 0) {
        mask = static_cast<mode_t>(strtoul(line + 6, nullptr, 8)) & 0777;
        break;
      }
    }
    fclose(f);
  }
  return mask;
}

}  // namespace

bool file_replace_begin(const std::string& path, FileReplace* replace) {
  if (!replace || path.empty()) {
    errno = EINVAL;
    return false;
  }
  *replace = FileReplace{};
  std::string target = path;
  struct stat st;
  bool exists = lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
    if (real) {
      target = real.get();
      exists = stat(target.c_str(), &st) == 0;
    } else {
      // A dangling link: the file it names is created.
      char buffer[4096];
      ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
      if (n <= 0) return false;
      std::string link(buffer, static_cast<size_t>(n));
      size_t slash = path.rfind('/');
      target = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
      exists = false;
    }
  }
  if (exists && !S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());

  size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = directory + "/." + name + "-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  replace->target = target;
  replace->temp = temp;
  replace->fd = fd;
  replace->mode = mode;
  replace->replaces = exists;
  return true;
}

void file_replace_release(FileReplace* replace) {
  if (!replace || replace->fd < 0) return;
  close(replace->fd);
  replace->fd = -1;
}

bool file_replace_commit(FileReplace* replace) {
  if (!replace || replace->temp.empty()) return false;
  if (replace->fd < 0) replace->fd = open(replace->temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (replace->fd < 0) {
    int saved = errno;
    file_replace_discard(replace);
    errno = saved;
    return false;
  }
  bool ok = fchmod(replace->fd, static_cast<mode_t>(replace->mode)) == 0;
  // The data reach the disk before the rename only where the rename drops
  // an existing file: a crash must not trade the old contents for an empty
  // file. A new file loses nothing that existed, and the flush would cost as
  // much as writing it.
  if (replace->replaces) ok = fsync(replace->fd) == 0 && ok;
  ok = close(replace->fd) == 0 && ok;
  replace->fd = -1;
  ok = ok && rename(replace->temp.c_str(), replace->target.c_str()) == 0;
  if (!ok) {
    int saved = errno;
    unlink(replace->temp.c_str());
    errno = saved;
  }
  replace->temp.clear();
  return ok;
}

void file_replace_discard(FileReplace* replace) {
  if (!replace) return;
  if (replace->fd >= 0) close(replace->fd);
  replace->fd = -1;
  if (!replace->temp.empty()) unlink(replace->temp.c_str());
  replace->temp.clear();
}

// Reading files that come from outside the run.
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool regular_file_exists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int regular_file_open(const std::string& path) {
  // Looked at before it is opened: opening some devices has effects of its
  // own. The check is repeated on what was opened, for a file swapped in
  // between; O_NONBLOCK keeps that open from waiting on a FIFO.
  if (!regular_file_exists(path)) return -1;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

FILE* regular_file_fopen(const std::string& path) {
  int fd = regular_file_open(path);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

bool line_read(FILE* file, size_t limit, std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  int c = getc_unlocked(file);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = getc_unlocked(file)) {
    if (line->size() < limit)
      line->push_back(static_cast<char>(c));
    else
      *too_long = true;
  }
  return true;
}

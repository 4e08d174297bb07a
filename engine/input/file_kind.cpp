// Recognising an input file's kind by its first bytes.
#include "engine/input/file_kind.h"

#include "platform/input_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

bool file_head_read(const char* path, unsigned char head[kFileKindHeadSize]) {
  if (!path) return false;
  // Read straight from the descriptor: a stream would cost system calls of
  // its own for ten bytes.
  const int fd = regular_file_open(path);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < static_cast<size_t>(kFileKindHeadSize)) {
    const ssize_t n = read(fd, head + got, static_cast<size_t>(kFileKindHeadSize) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == static_cast<size_t>(kFileKindHeadSize);
}

bool file_kind_is_tiff(const unsigned char head[kFileKindHeadSize]) {
  return (head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M');
}

const char* file_kind_image_type(const unsigned char head[kFileKindHeadSize]) {
  if (file_kind_is_tiff(head)) return "tiff";
  if (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') return "png";
  if (head[0] == 0xFF && head[1] == 0xD8) return "jpeg";
  // GIF files are read directly too, so that one converts even without the
  // outside converter.
  if (memcmp(head, "GIF87a", 6) == 0 || memcmp(head, "GIF89a", 6) == 0) return "gif";
  if (memcmp(head, "%PDF-1.", 7) == 0) return "jb2";
  return nullptr;
}

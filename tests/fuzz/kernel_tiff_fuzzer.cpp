// Fuzz target: the JBIG2 compressor's own TIFF page reader (directory and
// strips), through a memory file as the program reads a page file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tools/kernel/tiff_reader.h"

namespace {

struct Sink {
  uint64_t rows = 0;
};

bool sink_start(const PageSize*, void* context) {
  static_cast<Sink*>(context)->rows = 0;
  return true;
}

bool sink_row(const uint8_t* row, uint32_t, void* context) {
  // Touch the row's first byte so a row handed out of bounds shows.
  static_cast<Sink*>(context)->rows += row[0] & 1u;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("page", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  if (done == size) {
    std::string error;
    TiffDirectory dir;
    if (tiff_directory_read(fd, size, "page.tif", dir, error) == TiffRead::kDone) {
      Sink sink;
      const PageRows rows{sink_start, sink_row, &sink};
      tiff_rows_read(fd, dir, "page.tif", rows, error);
    }
  }
  close(fd);
  return 0;
}

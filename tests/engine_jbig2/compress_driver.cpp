// Runs jbig2_compress on one page and prints the path it returns. The
// result lives in the run's private directory, which goes when the driver
// ends: when a second argument is given, the result is copied there first.
// Tests copy the driver into a directory of their own, next to a stand-in
// compressor.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/page/jbig2_compress.h"
#include "engine/page/work_dir.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  WorkDir work;
  const std::string result = jbig2_compress(argv[1], &work);
  std::printf("%s\n", result.c_str());
  if (argc == 3 && result != argv[1]) {
    std::error_code error;
    std::filesystem::copy_file(result, argv[2], error);
  }
  work_dir_remove(&work);
  return 0;
}

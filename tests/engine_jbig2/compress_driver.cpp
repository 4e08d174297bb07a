// Runs jbig2_compress on one page and prints the path it returns. Tests copy
// it into a directory of their own, next to a stand-in compressor.
#include <cstdio>

#include "engine/jbig2_compress.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("%s\n", jbig2_compress(argv[1]).c_str());
  return 0;
}

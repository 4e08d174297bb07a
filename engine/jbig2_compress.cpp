// JBIG2 recompression: not connected to the outside compressor yet, so every
// page keeps its own file.
#include "engine/jbig2_compress.h"

std::string jbig2_compress(const std::string& path) {
  return path;
}

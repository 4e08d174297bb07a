// _convert SOURCE DESTINATION
// Converts every image of SOURCE into the format named by DESTINATION's
// extension (see image_convert.h for the naming of further images).
// Exit code 0 when at least one image was written, 1 when the conversion
// failed, 2 for a wrong command line.
#include "tools/convert/image_convert.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
    std::fprintf(stderr, "usage: _convert SOURCE DESTINATION\n");
    return 2;
  }
  std::string error;
  int written = 0;
  try {
    written = image_convert_file(argv[1], argv[2], magick_io::Host::program, error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (written <= 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

/*
 * Exports a C entry point that checks its arguments and converts in library mode, turning every
 * exception into a 0 return.
 */
#include "tools/convert/imgdll.h"

#include "tools/convert/image_convert.h"

extern "C" __attribute__((visibility("default"))) int ImgDll_Convert(const char* src, const char* dst) {
  if (src == nullptr || dst == nullptr || *src == '\0' || *dst == '\0') return 0;
  try {
    std::string error;
    return image_convert_file(src, dst, magick_io::Host::library, error);
  } catch (...) {
    return 0;  // nothing may escape into the caller
  }
}

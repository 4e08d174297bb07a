// The entry point of the metafile player module.
#include "platform/metafile/metafile_module.h"

#include "platform/metafile/metafile.h"

#include <new>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) int metafile_module_draw_bgr24(const uint8_t* data, size_t size,
                                                                                  uint8_t* pixels, int width,
                                                                                  int height, int stride,
                                                                                  int bottom_up) {
  // The type the engine calls through.
  static_assert(std::is_same_v<decltype(&metafile_module_draw_bgr24), MetafileDrawFn>);
  // Opening and playing happen in one call on a Metafile local to this frame. A bad_alloc from
  // either becomes 0, so that exception never leaves the C entry point.
  try {
    Metafile mf;
    // Bytes that parse as neither EMF nor WMF, or that exceed the size cap, return 0 before any
    // drawing.
    if (!metafile_open(mf, data, size)) return 0;
    return metafile_render_bgr24(mf, pixels, width, height, stride, bottom_up != 0) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

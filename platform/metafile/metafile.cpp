// Rendering metafiles into pixel buffers.
#include "platform/metafile/metafile.h"

#include "platform/metafile/metafile_private.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace {

// Renders into a cairo ARGB32 surface over `data`.
bool render(const Metafile& mf, unsigned char* data, int width, int height, int stride) {
  // Cairo draws straight into data; it can refuse a stride or size, which the status check
  // catches.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  // Every pixel is painted opaque white before the picture is played.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (mf.info.kind == MetafileKind::emf)
    metafile_detail::emf_play(mf, cr, width, height);
  else
    metafile_detail::wmf_play(mf, cr, width, height);
  cairo_destroy(cr);
  // Flushing makes cairo's pending writes reach data before the surface is released.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return true;
}

bool usable_size(const Metafile& mf, int width, int height) {
  // An empty metafile is refused, and the size is checked before any pixel memory is allocated.
  return !mf.data.empty() && metafile_size_allowed(width, height);
}

}  // namespace

bool metafile_render_argb32(const Metafile& mf, uint8_t* pixels, int width, int height, int stride) {
  // Each row must hold 4 bytes per pixel.
  if (pixels == nullptr || !usable_size(mf, width, height) || stride < 4 * width) return false;
  // Rendering goes straight into the caller's buffer only when its stride is cairo's own for this
  // width and the pointer is 4-byte aligned.
  if (stride == cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) &&
      reinterpret_cast<uintptr_t>(pixels) % 4 == 0)
    return render(mf, pixels, width, height, stride);
  // Cairo wants its own row alignment: render aside and copy.
  const int own = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(own) * height);
  if (!render(mf, buffer.data(), width, height, own)) return false;
  // Only 4 * width bytes per row are copied, leaving any row padding in pixels untouched.
  for (int y = 0; y < height; ++y)
    std::copy_n(buffer.data() + static_cast<std::size_t>(own) * y, 4 * width,
                pixels + static_cast<std::size_t>(stride) * y);
  return true;
}

bool metafile_render_bgr24(const Metafile& mf, uint8_t* pixels, int width, int height, int stride, bool bottom_up) {
  if (pixels == nullptr || !usable_size(mf, width, height) || stride < 3 * width) return false;
  // 24-bit pixels are not a cairo format, so rendering always goes through a 32-bit buffer.
  const int own = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(own) * height);
  if (!render(mf, buffer.data(), width, height, own)) return false;
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(buffer.data() + static_cast<std::size_t>(own) * y);
    // With bottom_up, picture row y goes to memory row height - 1 - y; for height 3, row 0 lands
    // in row 2.
    uint8_t* out = pixels + static_cast<std::size_t>(stride) * (bottom_up ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      // Read as native 32-bit values 0xAARRGGBB, the low byte is blue, then green and red; alpha
      // is dropped.
      out[3 * x] = static_cast<uint8_t>(in[x]);
      out[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
    }
  }
  return true;
}

void metafile_release_caches() {
  // Cairo's static data is reset first, then fontconfig's state is released, after which no
  // rendering may run.
  cairo_debug_reset_static_data();
  FcFini();
}

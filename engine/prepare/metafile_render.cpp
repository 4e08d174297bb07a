// Metafiles drawn into bitmaps with the metafile player module.
#include "engine/prepare/metafile_render.h"

#include "engine/prepare/bitmap.h"
#include "platform/locations.h"
#include "platform/metafile/metafile.h"
#include "platform/metafile/metafile_module.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kEmfHeadSize = 108;
constexpr int kMaxSide = 32767;
// Hundredths of a millimetre per inch.
constexpr double kHimetricPerInch = 2540.0;

int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// The player's entry point, or null with the reason in `error`. The module
// comes only from the engine's own directory (never from the search path or
// the current directory) and stays loaded once opened (RTLD_NODELETE):
// cairo and fontconfig are not made to be unloaded. Opening it again costs
// no more than a look-up among the loaded objects.
MetafileDrawFn player_load(std::string* error) {
  if (engine_program_path().empty()) {
    if (error) *error = "the engine's own directory is unknown";
    return nullptr;
  }
  const std::string path = engine_directory() + "/" + kMetafileModuleName;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* why = dlerror();
    if (error) *error = why ? why : path + ": cannot be loaded";
    return nullptr;
  }
  auto draw = reinterpret_cast<MetafileDrawFn>(dlsym(handle, kMetafileDrawSymbol));
  if (!draw && error) *error = path + ": no entry point " + kMetafileDrawSymbol;
  dlclose(handle);
  return draw;
}

// Draws mf into a new 24-bit bitmap of width x height and saves it. A size
// beyond the image limits is refused before any pixel memory is taken (or
// the player loaded): a metafile of a few bytes can declare a picture of
// gigabytes.
bool draw_and_save(const Metafile& mf, int width, int height, const std::string& bitmap_file,
                   std::string* player_error) {
  if (!metafile_size_allowed(width, height)) return false;
  MetafileDrawFn draw = player_load(player_error);
  if (!draw) return false;
  Bitmap bitmap;
  if (!bitmap_create_rgb(&bitmap, width, height, 24)) return false;
  if (!draw(mf.data.data(), mf.data.size(), bitmap_pixels(bitmap), width, height, static_cast<int>(bitmap.row_bytes),
            1))
    return false;
  return bitmap_save(bitmap, bitmap_file);
}

}  // namespace

bool render_emf(const std::string& metafile, const std::string& bitmap_file, std::string* player_error) {
  uint8_t head[kEmfHeadSize];
  {
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(metafile.c_str(), "rb"), fclose);
    if (!file || fread(head, 1, sizeof head, file.get()) != sizeof head) return false;
  }
  if (get32(head) != 1 || memcmp(head + 40, " EMF", 4) != 0) return false;

  // The frame (hundredths of a millimetre) in screen pixels.
  const double per_pixel = kHimetricPerInch / kScreenDpi;
  const double frame_width = static_cast<double>(get32(head + 32)) - get32(head + 24);
  const double frame_height = static_cast<double>(get32(head + 36)) - get32(head + 28);
  const double width = frame_width / per_pixel + 0.5;
  const double height = frame_height / per_pixel + 0.5;
  if (width < 1 || height < 1) return false;
  const double scaled = static_cast<double>(static_cast<int64_t>(height)) * kEmfBitmapWidth /
                        static_cast<double>(static_cast<int64_t>(width));
  if (scaled < 1 || scaled > kMaxSide) return false;

  Metafile mf;
  if (!metafile_open_file(mf, metafile) || mf.info.kind != MetafileKind::emf) return false;
  return draw_and_save(mf, kEmfBitmapWidth, static_cast<int>(scaled), bitmap_file, player_error);
}

bool render_picture(const std::string& metafile, const std::string& bitmap_file, std::string* player_error) {
  Metafile mf;
  if (!metafile_open_file(mf, metafile)) return false;
  const int64_t width = (static_cast<int64_t>(kScreenDpi) * mf.info.width_himetric + 1270) / 2540;
  const int64_t height = (static_cast<int64_t>(kScreenDpi) * mf.info.height_himetric + 1270) / 2540;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  return draw_and_save(mf, static_cast<int>(width), static_cast<int>(height), bitmap_file, player_error);
}

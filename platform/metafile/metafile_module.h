// The metafile player as a module of its own: the engine loads it only when
// it meets a metafile, so that a run without one never maps cairo, fontconfig,
// freetype and the X libraries they bring.
//
// The module has one entry point with C linkage; nothing of C++ (types,
// exceptions) crosses between the engine and the module.
#pragma once

#include <cstddef>
#include <cstdint>

// File name of the module, in the engine's own directory.
inline constexpr char kMetafileModuleName[] = "libmetafile.so";

// Name of the entry point, of type MetafileDrawFn.
inline constexpr char kMetafileDrawSymbol[] = "metafile_module_draw_bgr24";

extern "C" {
// Plays the metafile held in `data` (`size` bytes) into 24-bit rows in the
// order blue, green, red, as metafile_render_bgr24 does. 1 on success, 0 for
// bytes that are no metafile, a size the player refuses, or no memory.
typedef int (*MetafileDrawFn)(const uint8_t* data, size_t size, uint8_t* pixels, int width, int height, int stride,
                              int bottom_up);
}

// Metafiles drawn into bitmaps at the screen's resolution, so that the
// converters can turn them into page images. The drawing is done by the
// metafile player module (libmetafile.so in the engine's directory), loaded
// the first time a metafile is drawn and kept for the rest of the run.
#pragma once

#include <string>

// Size of the bitmap an enhanced metafile is drawn into.
constexpr int kEmfBitmapWidth = 1000;

// Draws an enhanced metafile (first record of type 1, " EMF" at offset 40)
// into a 24-bit BMP file 1000 pixels wide, its height in the proportion of
// the metafile's frame, on white. False for anything else or a frame without
// size. When the file is a metafile but the player module cannot be loaded,
// `player_error` (if given) receives why.
bool render_emf(const std::string& metafile, const std::string& bitmap_file, std::string* player_error = nullptr);

// Draws a metafile (Windows or enhanced) at its own size taken at the
// screen's resolution into a 24-bit BMP file, on white. False when the file
// cannot be read as a picture or has no size. `player_error` as above.
bool render_picture(const std::string& metafile, const std::string& bitmap_file,
                    std::string* player_error = nullptr);

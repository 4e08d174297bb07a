// Metafiles drawn into bitmaps at the screen's resolution, so that the
// converters can turn them into page images.
#pragma once

#include <string>

// Size of the bitmap an enhanced metafile is drawn into.
constexpr int kEmfBitmapWidth = 1000;

// Draws an enhanced metafile (first record of type 1, " EMF" at offset 40)
// into a 24-bit BMP file 1000 pixels wide, its height in the proportion of
// the metafile's frame, on white. False for anything else or a frame without
// size.
bool render_emf(const std::string& metafile, const std::string& bitmap_file);

// Draws a metafile (Windows or enhanced) at its own size taken at the
// screen's resolution into a 24-bit BMP file, on white. False when the file
// cannot be read as a picture or has no size.
bool render_picture(const std::string& metafile, const std::string& bitmap_file);

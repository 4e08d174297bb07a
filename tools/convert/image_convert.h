// Converting one image file into another format, shared by the `_convert`
// program and libImgDll.so.
#pragma once

#include "tools/convert/magick_io.h"

#include <string>

// The name image `index` of a multi-image source is written to: `path` itself
// for index 0; otherwise the last run of digits in the file name (not the
// directory, not the extension) is read as a number n and replaced by n +
// index, keeping at least as many digits; a name without digits gets the
// index appended before the extension ("out.tif" -> "out1.tif").
std::string image_output_name(const std::string& path, int index);

// Converts every image of `source` into the format named by the extension of
// `destination`, image k to image_output_name(destination, k). Only sources
// of the raster formats of source_format.h are read. Returns the number of
// images written, 0 on failure (with a message in `error`); images written
// before a failure stay written. `host` says where the conversion runs
// (magick_io::start).
int image_convert_file(const std::string& source, const std::string& destination, magick_io::Host host,
                       std::string& error);

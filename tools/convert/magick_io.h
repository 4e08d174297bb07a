// Reading and writing images with Magick++ for the converter stand-ins.
//
// File names never reach ImageMagick: the source is read into memory and
// decoded from there, and the result is encoded into memory and written by
// us. So a name such as "|cmd", "label:x" or "page[3].tif" is only ever a
// file name. The format of the source is found from its bytes, helped by the
// extension only when that names a plain raster format; the format of the
// destination is taken from its extension.
#pragma once

#include <Magick++.h>

#include <list>
#include <string>

namespace magick_io {

// Initialises ImageMagick once per process (safe to call many times).
void start();

// Reads every image of `path` (of a layered PSD only the merged picture,
// not the layers). Returns false with a message in `error` when
// the file cannot be read or holds no image.
bool read_images(const std::string& path, std::list<Magick::Image>& images, std::string& error);

// The ImageMagick format name for the extension of `path` ("TIFF", "JPEG",
// "BMP3", ...), or an empty string when the extension names no format that
// ImageMagick can write.
std::string format_for_path(const std::string& path);

// Prepares an image for a page file in `format`: transparency is flattened
// onto white, a black-and-white image is marked bilevel so that it is
// written with one bit per pixel, and a TIFF gets Group 4 compression when
// bilevel and LZW otherwise.
void prepare_for_page(Magick::Image& image, const std::string& format);

// Encodes `images` in `format` and writes them to `path` (several images go
// into one file when the format holds several). The file is written under a
// temporary name beside `path` and renamed over it, so an existing file is
// replaced only by a complete one.
bool write_images(std::list<Magick::Image>& images, const std::string& format, const std::string& path,
                  std::string& error);

}  // namespace magick_io

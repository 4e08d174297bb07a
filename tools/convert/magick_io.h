// Reading and writing images with Magick++ for the converter stand-ins.
//
// File names never reach ImageMagick: the source is read into memory and
// decoded from there, and the result is encoded into memory and written by
// us. So a name such as "|cmd", "label:x" or "page[3].tif" is only ever a
// file name. The format of the source is decided by us from its bytes
// (source_format.h) and named to ImageMagick explicitly, so only raster
// formats are ever read; the format of the destination is taken from its
// extension. ImageMagick's resources are limited, so a hostile file cannot
// take the machine's memory, disk or time.
#pragma once

#include <Magick++.h>

#include <chrono>
#include <list>
#include <string>

namespace magick_io {

// How long one conversion may take, in seconds: as long as the engine waits
// for a converter program.
inline constexpr int kConvertSeconds = 60;

// Where the conversions run: in a converter program of their own, or inside
// another program (libImgDll.so, the engine's in-process fallback).
enum class Host { program, library };

// Sets the image's resolution in pixels per inch, fractions kept.
void resolution_set(Magick::Image& image, double xdpi, double ydpi);

// Initialises ImageMagick once per process (safe to call many times) and
// limits its resources: image width and height, pixel area, memory, mapped
// memory and disk for pixels (common/image_limits.h), and for a program
// also its running time. ImageMagick ends the whole process when its time
// limit runs out, so inside another program the time is bounded only by
// the Deadline below.
void start(Host host);

// The time limit of one conversion. ImageMagick's progress reports on the
// images read are checked against it; an operation reporting after the
// limit is cancelled and `passed` is set, so the results are incomplete and
// the conversion must fail. The images read keep a pointer to it: it must
// outlive them.
struct Deadline {
  std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + std::chrono::seconds(kConvertSeconds);
  bool passed = false;
};

// Reads every image of `path` (of a layered PSD only the merged picture,
// not the layers), if its bytes are of a format the converters accept.
// Returns false with a message in `error` when the file is of another
// format, cannot be read, holds no image or took longer than `deadline`.
bool read_images(const std::string& path, std::list<Magick::Image>& images, Deadline& deadline, std::string& error);

// The ImageMagick format name for the extension of `path` ("TIFF", "JPEG",
// "BMP3", ...), or an empty string when the extension names no format that
// ImageMagick can write.
std::string format_for_path(const std::string& path);

// Prepares an image for a page file in `format`: a YCC picture (Photo CD)
// is turned into RGB, transparency is flattened onto white, a
// black-and-white image is marked bilevel so that it is written with one bit
// per pixel, and a TIFF gets Group 4 compression when bilevel and LZW
// otherwise.
void prepare_for_page(Magick::Image& image, const std::string& format);

// Encodes `images` in `format` and writes them to `path` (several images go
// into one file when the format holds several). The file is written under a
// temporary name beside `path` and renamed over it, so an existing file is
// replaced only by a complete one. Nothing is written once `deadline` has
// passed (the images may be incomplete).
bool write_images(std::list<Magick::Image>& images, const std::string& format, const std::string& path,
                  const Deadline& deadline, std::string& error);

}  // namespace magick_io

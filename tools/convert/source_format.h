// The formats the image converters read, decided from a file's own leading
// bytes. The converters are handed page images: raster formats only. Vector,
// text and script formats (SVG, MVG, MSL, pixel lists as text, PostScript,
// PDF, metafiles) can draw or pull in other files, so they are never read,
// whatever the file is called. The decision names the ImageMagick coder the
// file is then read with explicitly, so ImageMagick's own detection and its
// delegates never choose.
#pragma once

#include <cstddef>
#include <string>

// The ImageMagick coder ("BMP", "PCX", "TGA", ...) that reads the file at
// `path`, whose bytes are `data`, or "" when it is not a format the
// converters accept. A signature in the bytes decides; formats that have none
// (TGA, some Photo CD and PICT files) are decided by the extension of `path`
// when no signature contradicts it and their header is plausible, never when
// the bytes are plain text.
std::string source_format_decide(const std::string& path, const unsigned char* data, std::size_t size);

// The extension of the last element of `path`, without its dot, in lower
// case ("" when there is none).
std::string file_extension_lower(const std::string& path);

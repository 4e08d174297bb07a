// JBIG2 recompression of a bilevel TIFF page through the outside compressor.
#pragma once

#include <string>

struct WorkDir;

// Compresses the TIFF page at path into a one-image PDF with a JBIG2 stream
// and returns its path: the page's name with the extension ".jb2", in the
// page's working directory, like the compressor's output (the name followed
// by "tmp.pdf"); nothing is written beside the page. Returns path itself
// when nothing was compressed.
std::string jbig2_compress(const std::string& path, WorkDir* work);

// JBIG2 recompression of a bilevel TIFF page through the outside compressor.
#pragma once

#include <string>

// Compresses the TIFF page at path into a one-image PDF with a JBIG2 stream
// beside it (same directory and name, extension ".jb2") and returns that
// path; returns path itself when nothing was compressed.
std::string jbig2_compress(const std::string& path);

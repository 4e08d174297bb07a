// One-bit, one-plane PCX pictures, read here rather than by ImageMagick,
// whose reader shows them inverted: a 0 bit is black and a 1 bit white, as
// other PCX readers take them.
#pragma once

#include <string>

// When data is such a picture, writes it as a binary PBM (P4) into pbm and
// its horizontal and vertical resolution (0 when the header has none) and
// returns true; false for every other file or a damaged one.
bool pcx_mono_to_pbm(const std::string& data, std::string& pbm, double* xdpi, double* ydpi);

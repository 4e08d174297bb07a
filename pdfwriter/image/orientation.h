// Orientation of a stored raster (the TIFF Orientation tag, the EXIF
// orientation of a JPEG file): which corner its first row and column belong
// to. Images keep their stored rows; the placement maps them upright.
#pragma once

#include <cstddef>

// Values 1 to 8 as TIFF defines them; anything else counts as 1.
int orientation_normalise(int orientation);

// Orientations 5 to 8 turn the picture a quarter: its upright width is the
// stored height.
bool orientation_swaps_axes(int orientation);

// The matrix [a b c d e f] that maps the stored raster, width x height units
// with its first row at the top, onto the upright picture with its lower
// left corner at the origin.
void orientation_matrix(int orientation, float width, float height, float m[6]);

// The orientation in an APP1 segment's data ("Exif\0\0" and a TIFF header
// with IFD 0), or 1 when it has none.
int exif_orientation(const unsigned char* data, size_t size);

// Arithmetic coding of a whole bitmap as a generic region: template 0 with
// the standard adaptive pixels, typical prediction on.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/kernel/bitmap.h"

// Adaptive pixel offsets written into the region header (x, y pairs).
inline constexpr int8_t kGenericAtPixels[8] = {3, -1, -3, -1, 2, -2, -2, -2};

// Returns the arithmetic-coded data of the bitmap, ending with the marker.
std::vector<uint8_t> generic_region_encode(const Bitmap& page);

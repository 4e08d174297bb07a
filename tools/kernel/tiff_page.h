// Reads the first page of a TIFF file as a bilevel bitmap (1 = black).
#pragma once

#include <string>

#include "tools/kernel/bitmap.h"

// Largest page accepted, in bytes of packed bits (a 1200 dpi A0 page fits).
inline constexpr size_t kMaxPageBytes = size_t(1) << 30;

// Fills page from the file. On failure returns false and sets error to a
// message for the user (the file is not readable, not a TIFF, or not bilevel).
bool tiff_page_read(const std::string& path, Bitmap& page, std::string& error);

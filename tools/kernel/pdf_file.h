// Writes the one-page PDF that shows one JBIG2-coded bilevel image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kernel/bitmap.h"

// The page is sized from the image's resolution (72 dpi when unknown). The file
// appears under path only when it is complete: it is written to a temporary
// name beside it and renamed. On failure returns false and sets error.
bool pdf_file_write(const std::string& path, const PageSize& page, const std::vector<uint8_t>& jbig2, std::string& error);

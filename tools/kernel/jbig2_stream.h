// The JBIG2 data of one page in the form a PDF image stream carries it: the
// segments of the page without file header, end-of-page or end-of-file
// segments. Here that is a page information segment and one immediate
// lossless generic region segment covering the page.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/kernel/bitmap.h"

// coded is the page's generic region data (generic_region_finish).
std::vector<uint8_t> jbig2_page_stream(const PageSize& page, const std::vector<uint8_t>& coded);

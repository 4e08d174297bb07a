// Where a page reader hands a bilevel page: its size, then its rows top to
// bottom. A reader that gives up part way and hands the page to another
// reader calls start again, and the rows come again from row 0.
#pragma once

#include <cstdint>

#include "tools/kernel/bitmap.h"

struct PageRows {
    // The page begins (again); false stops the reading.
    bool (*start)(const PageSize* size, void* context);
    // Row y: row_bytes(width) bytes, 1 = black, bits past the width clear,
    // valid during the call; false stops the reading.
    bool (*row)(const uint8_t* row, uint32_t y, void* context);
    void* context;
};

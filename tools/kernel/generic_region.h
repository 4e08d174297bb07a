// Arithmetic coding of a bitmap as a generic region: template 0 with the
// standard adaptive pixels, typical prediction on. Rows are coded as they
// come, so a page need not be held in memory whole.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/kernel/bitmap.h"
#include "tools/kernel/mq_encoder.h"

// Adaptive pixel offsets written into the region header (x, y pairs).
inline constexpr int8_t kGenericAtPixels[8] = {3, -1, -3, -1, 2, -2, -2, -2};

// Bytes of zeros kept before and after each row the coder holds, so that
// context windows and word scans never read outside a row.
inline constexpr size_t kGenericRowPad = 8;

struct GenericRegionCoder {
    uint32_t width = 0;
    size_t stride = 0;           // bytes of one packed row
    uint32_t rows_done = 0;      // rows coded so far
    bool typical = false;        // typical prediction's state before the next row
    std::vector<uint8_t> rows;   // the last three rows, each padded with zeros
    MqContexts contexts{1u << 16};
    MqEncoder coder;
};

// Prepares the coder for rows of the given width (at least 1).
void generic_region_begin(GenericRegionCoder& region, uint32_t width);

// Codes the next row: stride bytes, bits past the width clear.
void generic_region_add_row(GenericRegionCoder& region, const uint8_t* row);

// Returns the arithmetic-coded data of the rows added, ending with the marker.
std::vector<uint8_t> generic_region_finish(GenericRegionCoder& region);

// Codes a whole bitmap.
std::vector<uint8_t> generic_region_encode(const Bitmap& page);

// Shared body of the image reader fuzz targets: the input becomes an image
// file of the given type, which is opened, placed on a page and closed in a
// document kept in memory.
#pragma once

#include <cstddef>
#include <cstdint>

int fuzz_image(const char* type, const uint8_t* data, size_t size);

// Size limits of a decoded image, the same wherever an image is decoded or
// drawn: the PDF writer's image readers, the metafile renderer and the image
// converters. Anything larger is refused before memory is taken for it.
#pragma once

#include <cstddef>
#include <cstdint>

// Most pixels along either side of an image.
inline constexpr uint32_t kImageMaxSide = 1000000;

// Most bytes of one decoded raster.
inline constexpr size_t kImageMaxDecodedBytes = 512u * 1024 * 1024;

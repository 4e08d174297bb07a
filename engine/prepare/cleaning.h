// Cleaning of bilevel pages held as bitmaps in memory: colour table made
// white-then-black, specks removed and skew straightened by the outside
// libraries libMyDll.so and libcorrect.so, found beside the engine.
#pragma once

struct Bitmap;

// Width and height of the tiles handed to the speck remover.
constexpr int kDespeckleTileWidth = 600;
constexpr int kDespeckleTileHeight = 400;

// For a 1-bit bitmap: when the colour table is not exactly white then black,
// sets it so and inverts the pixel rows, so that 0 is white and 1 is black
// with the picture unchanged. True for a 1-bit bitmap, false otherwise.
bool normalise_bilevel(Bitmap& bitmap);

// Removes small specks from a 1-bit bitmap (black = 1) tile by tile with
// BinaryToGray, AreaOpen (5, 3, 3) and GrayToBinary. True when the bitmap is
// bilevel and every tile was processed; false (the bitmap possibly cleaned
// in part) when the library or a function is missing or refuses a tile.
bool despeckle(Bitmap& bitmap);

// Straightens a 1-bit bitmap (black = 1) with Corrent. True when the bitmap
// is bilevel and was rotated; false when it is not bilevel, the library is
// missing, or no skew was found (the bitmap unchanged).
bool deskew(Bitmap& bitmap);

// libMyDll.so: despeckling of bilevel tiles.
//
// A packed tile has `height` rows of (width + 7) / 8 bytes, the leftmost
// pixel in the high bit, 1 = black and 0 = white. A grey tile has width *
// height bytes, row after row, 0 = black and 255 = white. Every function
// returns 0 when done and -1 for unusable arguments (null buffer, width or
// height not positive or too large), leaving the output untouched.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Unpacks a bilevel tile into grey values.
int BinaryToGray(unsigned char* packed, unsigned char* grey, int width, int height);

// Removes dark specks: pixels darker than mid-grey form components, two
// pixels belonging together when one lies within the window_width x
// window_height neighbourhood of the other (3 x 3 is the usual 8-neighbour
// connection). Components of fewer than `min_area` pixels become white in
// `out`; everything else is copied. `grey` and `out` may be the same buffer.
int AreaOpen(unsigned char* grey, unsigned char* out, int width, int height, int min_area, int window_width,
             int window_height);

// Packs a grey tile into a bilevel tile: darker than mid-grey is black.
int GrayToBinary(unsigned char* grey, unsigned char* packed, int width, int height);

typedef int (*BinaryToGrayFn)(unsigned char*, unsigned char*, int, int);
typedef int (*AreaOpenFn)(unsigned char*, unsigned char*, int, int, int, int, int);
typedef int (*GrayToBinaryFn)(unsigned char*, unsigned char*, int, int);

#ifdef __cplusplus
}
#endif

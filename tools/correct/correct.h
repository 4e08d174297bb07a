// libcorrect.so: deskewing of a bilevel page.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Finds the skew of the bilevel image in `buffer` and rotates it back, in
// place. The buffer holds `height` rows of ((width + 15) / 16) * 2 bytes,
// the leftmost pixel in the high bit; the rows may be in either vertical
// order (a bottom-up bitmap is straightened just as well). `black` is the
// bit value of black pixels (1, or 0 for an inverted image). Areas brought
// in by the rotation are white; the size stays the same.
// Returns 1 when the image was rotated, 0 when no skew was found (the buffer
// is unchanged), -1 for unusable arguments or a failure (buffer unchanged).
int Corrent(int width, int height, unsigned char* buffer, int black);

typedef int (*CorrentFn)(int width, int height, unsigned char* buffer, int black);

#ifdef __cplusplus
}
#endif

// libImgDll.so: image format conversion as a library call.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Converts every image of `src` into the format named by the extension of
// `dst`. A multi-image source writes image k to the name whose last digit run
// n becomes n + k ("scan_1.tif" -> "scan_2.tif", ...; a name without digits
// gets k appended before the extension for k >= 1). Returns the number of
// images written, 0 on failure (unreadable source, unknown destination
// format, write error, null argument).
int ImgDll_Convert(const char* src, const char* dst);

typedef int (*ImgDllConvertFn)(const char* src, const char* dst);

#ifdef __cplusplus
}
#endif

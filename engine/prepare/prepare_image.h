// Image preparation: every page file becomes a file the PDF writer reads
// (TIFF, PNG, JPEG, GIF, one-image PDF) before it is placed; metafiles are
// drawn first; with -s / -c bilevel pages are straightened and despeckled.
#pragma once

#include <string>

struct Conversion;

// Prepares file and places it with image_to_page. A file of another kind is
// converted by the outside converters into a working file in the run's
// private directory (a TIFF for bilevel BMP and PCX files and drawn
// metafiles, a JPEG otherwise), placed, and deleted. Cleaning works on a
// copy in that directory, so the file itself is never changed. Returns 0 or
// 1 as image_to_page; 1 with "[failed] %s\n" (display_name) when the file
// can be neither read nor converted.
int prepare_image(Conversion* run, const char* file, const char* display_name, int resolution, int bookmark_mode);

// The cleaned copy of a readable page file with the run's -s / -c (a new
// file in the run's private directory, of the page's own kind), or "" when the page is
// not bilevel, nothing was done, a step failed, or the page is replaced by
// a ".BKI" image or ".bk0" marker beside it.
std::string clean_page(Conversion* run, const std::string& file);

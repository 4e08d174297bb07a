// One image file becomes one page of the open document.
#pragma once

#include <string>

struct PdfDoc;

// Turns file (TIFF, PNG, JPEG, GIF or a one-image JBIG2 PDF) into one page:
// the page is sized from the pixel size, the resolution and the run's fixed
// page size, gets its bookmark and the image, and "[OK] %s\n" is written with
// display_name. resolution: -1 the image's own, 0 one point per pixel, N dpi.
// Returns 0 when the page was written, 1 when the file was refused
// ("[failed] %s\n" written; no page, no page number used).
int image_to_page(PdfDoc* doc, const char* file, const char* display_name, int resolution,
                  int bookmark_mode);

// The path's directory and name without its extension, followed by "_pg_".
std::string page_base_name(const std::string& path);

struct WorkDir;

// The replacement image for a TIFF page file, by the alternative-image mode
// (-n), or "" when the page keeps its own file. The candidate is the
// ".BKI" image the OCR program left in the page's working directory, else
// the one beside the page file; files beside it are only read. Whatever is
// made for the replacement (the input's copy for a ".bk0" marker, the
// first page of a multi-page candidate, the JBIG2 file) is made in work.
std::string pick_alternative_image(const std::string& file, WorkDir* work);

// One image file becomes one page of the open document.
#pragma once

#include <string>

struct Conversion;
struct SplitOptions;

struct PageJob;

// The preparation half of a page (safe on a worker thread): file (TIFF,
// PNG, JPEG, GIF or a one-image JBIG2 PDF) gets its OCR words (-x) and its
// replacement image (-n) in the page's working directory, and the job is
// ready to be placed. Returns 0 then; 1 with "[failed] %s\n" held when the
// file cannot be read (no page, no page number used). head, when given,
// holds the file's first kFileKindHeadSize bytes, read already: the file
// is then not opened again to find its kind.
int image_prepare(PageJob* job, const char* file, const unsigned char* head = nullptr);

// The placement half (the run's thread, pages in input order): the page is
// sized from the pixel size, the job's resolution and the run's fixed page
// size, gets its bookmark (numbered with the run's page_counter, which then
// goes up by one), the image and its OCR words, and "[OK] %s\n" is written
// with the display name. resolution: -1 the image's own, 0 one point per
// pixel, N dpi. Returns 0 when the page was written, 1 when the image was
// refused ("[failed] %s\n" written; no page, no page number used).
int image_to_page(Conversion* run, PageJob* job);

struct WorkDir;

// The replacement image for a TIFF page file, by the alternative-image mode
// (-n, mode), or "" when the page keeps its own file. The candidate is the
// ".BKI" image the OCR program left in the page's working directory, else
// the one beside the page file; files beside it are only read. Whatever is
// made for the replacement (the input's copy for a ".bk0" marker, the
// first page of a multi-page candidate, split as split says, the JBIG2
// file) is made in work.
std::string pick_alternative_image(const std::string& file, int mode, WorkDir* work, const SplitOptions& split);

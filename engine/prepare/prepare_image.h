// Image preparation: every page file becomes a file the PDF writer reads
// (TIFF, PNG, JPEG, GIF, one-image PDF) before it is placed; metafiles are
// drawn first; with -s / -c bilevel pages are straightened and despeckled.
#pragma once

#include <string>

struct PageJob;

// Prepares file as the page of job, ready for image_to_page (job->ready),
// touching nothing but the job and the files it makes: safe on a worker
// thread. A file of another kind is converted by the outside converters
// into a working file in the page's scratch directory (a TIFF for bilevel
// BMP and PCX files and drawn metafiles, a JPEG otherwise), which goes once
// the page is placed. Cleaning works on a copy, so the file itself is never
// changed. Returns 0 when the file is ready or image_prepare refused it, 1
// with "[failed] %s\n" (the job's display name) held when the file can be
// neither read nor converted. head, when given, holds the file's first
// kFileKindHeadSize bytes, read already.
int prepare_image(PageJob* job, const char* file, const unsigned char* head = nullptr);

// The cleaned copy of a readable page file with the run's -s / -c (a new
// file in the run's private directory, of the page's own kind, removed with
// the page), or "" when the page is not bilevel, nothing was done, a step
// failed, or the page is replaced by a ".BKI" image or ".bk0" marker beside
// it.
std::string clean_page(PageJob* job, const std::string& file);

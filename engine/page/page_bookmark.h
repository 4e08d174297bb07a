// The bookmark of a page, by the run's bookmark mode.
#pragma once

struct PdfDoc;

// Adds the current page's bookmark: the display name (mode 0), "Page %d"
// with the page's number page_number (1), none (2), the title kept in "bookmark.ini" (3, see
// config.h for where it is read from), or the display name without its
// directory (4).
void page_bookmark_add(PdfDoc* doc, const char* display_name, int bookmark_mode, int page_number);

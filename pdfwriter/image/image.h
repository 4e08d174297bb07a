// Images of the PDF writer: open an image file (its image objects are
// written at once), place it on pages, close it.
#pragma once

struct PdfDoc;

// Opens an image file of type "png", "gif", "tiff", "jpeg" or "jb2" (any
// case) and writes its image objects. option is "" or one of "page", "mask",
// "masked", "invert", "ignoremask", "colorize" (number is its parameter).
// Returns the image number or -1.
int image_open_file(PdfDoc* doc, const char* type, const char* filename, const char* option, int number);

// Draws the image with its lower-left corner at (x, y), one pixel = scale
// units of user space.
void image_place(PdfDoc* doc, int image, float x, float y, float scale);

// Releases the image; its objects stay in the document.
void image_close(PdfDoc* doc, int image);

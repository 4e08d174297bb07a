// The image table: slots, opening an image file through its reader,
// closing it, and the options the readers share.
#include "pdfwriter/image/image.h"
#include "pdfwriter/image/image_internal.h"
#include "pdfwriter/core/pdf_internal.h"

#include <strings.h>

#include <cstring>

namespace {

constexpr int kInitialImages = 128;
constexpr int kInitialXObjects = 128;

// Grows the image table to twice its size; returns the first new slot or -1.
int image_table_grow(PdfDoc* doc) {
  int old_capacity = doc->image_capacity;
  // Doubling from the current capacity: an empty table gets 128 slots, a 128-slot table gets 256,
  // and 128 (the first new slot) is returned.
  int capacity = old_capacity > 0 ? old_capacity * 2 : kInitialImages;
  auto* grown = static_cast<PdfImage*>(doc_realloc(doc, doc->images, static_cast<size_t>(capacity) * sizeof(PdfImage)));
  // On failure the old table and capacity are kept, so open images stay valid.
  if (!grown) return -1;
  doc->images = grown;
  doc->image_capacity = capacity;
  // Only the new slots are reset, which leaves them free; the old ones keep their images at the
  // same slot numbers.
  for (int i = old_capacity; i < capacity; ++i) image_slot_reset(&grown[i]);
  return old_capacity;
}

}  // namespace

// All fields are zeroed, then given non-zero defaults: mask -1 means no mask image, predictor 1
// writes no predictor entries, strips 1 makes image_place draw the whole height as one strip, and
// palette_object -1 means no palette object yet.
void image_slot_reset(PdfImage* image) {
  memset(image, 0, sizeof *image);
  image->filter = FILTER_NONE;
  image->color = COLOR_DEVICE_GRAY;
  image->mask = -1;
  image->predictor = 1;
  image->strips = 1;
  image->rows_per_strip = 1;
  image->palette_object = -1;
}

void image_table_init(PdfDoc* doc) {
  doc->images = nullptr;
  doc->image_capacity = 0;
  // When this growth fails, images stays null; image_open_file then finds no free slot and tries
  // to grow again.
  image_table_grow(doc);
}

void image_table_free(PdfDoc* doc) {
  if (doc->images) {
    // Every slot still in use at close is released, which closes its file and frees its name.
    for (int i = 0; i < doc->image_capacity; ++i)
      if (doc->images[i].in_use) image_release(doc, i);
    doc_free(doc, doc->images);
  }
  doc->images = nullptr;
  doc->image_capacity = 0;
}

void xobject_table_init(PdfDoc* doc) {
  doc->xobjects =
      static_cast<XObjectEntry*>(doc_zalloc(doc, static_cast<size_t>(kInitialXObjects) * sizeof(XObjectEntry)));
  // A failed allocation leaves capacity 0, so xobject_add grows the table on its first call.
  doc->xobject_capacity = doc->xobjects ? kInitialXObjects : 0;
  doc->xobject_count = 0;
}

void xobject_table_free(PdfDoc* doc) {
  if (doc->xobjects) doc_free(doc, doc->xobjects);
  doc->xobjects = nullptr;
  doc->xobject_capacity = 0;
  doc->xobject_count = 0;
}

// No bounds or in_use check: the readers use it on the slot image_open_file has just reset, which
// is not yet in use.
PdfImage* image_slot_any(PdfDoc* doc, int image) { return &doc->images[image]; }

PdfImage* image_slot(PdfDoc* doc, int image) {
  // Null for a missing table, a number out of range or a free slot; with 128 slots, image 128
  // gives null.
  if (!doc->images || image < 0 || image >= doc->image_capacity) return nullptr;
  PdfImage* img = &doc->images[image];
  return img->in_use ? img : nullptr;
}

void image_release(PdfDoc* doc, int image) {
  // Checks bounds itself, so it also takes the half-filled slot of a failed read.
  if (!doc->images || image < 0 || image >= doc->image_capacity) return;
  PdfImage* img = &doc->images[image];
  if (img->file) fclose(img->file);
  if (img->name) doc_free(doc, img->name);
  image_slot_reset(img);
}

int image_option_apply(PdfDoc* doc, int image, const char* option, int number, unsigned accepted, const char* filename,
                       int jpeg_format) {
  PdfImage* img = image_slot_any(doc, image);
  // A null or empty option is always accepted. Each named option is recognised only when its bit
  // is in accepted; any other option falls through to the report at the end.
  if (!option || !*option) return 1;
  if ((accepted & OPTION_PAGE) && strcmp(option, "page") == 0) return 1;
  if ((accepted & OPTION_MASK) && strcmp(option, "mask") == 0) {
    // Only a one-component, one-bit image can become an image mask.
    if (img->components != 1 || img->bits != 1) {
      error_report(doc, PDF_ERR_ARGUMENT, "%s", option);
      return 0;
    }
    img->color = COLOR_IMAGE_MASK;
    return 1;
  }
  if ((accepted & OPTION_MASKED) && strcmp(option, "masked") == 0) {
    // A negative number means no mask image and is accepted without change.
    if (number < 0) return 1;
    PdfImage* mask = image_slot(doc, number);
    // The mask must be another open image that is an image mask of a single strip, because /Mask
    // refers only to its first XObject.
    if (!mask || number == image || mask->color != COLOR_IMAGE_MASK || mask->strips != 1) {
      error_report(doc, PDF_ERR_ARGUMENT, jpeg_format ? " %d %s" : "%d %s", number, filename);
      return 0;
    }
    img->mask = number;
    return 1;
  }
  if ((accepted & OPTION_INVERT) && strcmp(option, "invert") == 0) {
    // Each call applies one option, so the toggle takes a fresh slot's 0 to 1.
    img->invert ^= 1;
    return 1;
  }
  if ((accepted & OPTION_IGNOREMASK) && strcmp(option, "ignoremask") == 0) {
    img->has_key = 1;
    return 1;
  }
  // "colorize" names a document colour space, and none is ever created.
  error_report(doc, PDF_ERR_ARGUMENT, "%s", option);
  return 0;
}

int image_open_file(PdfDoc* doc, const char* type, const char* filename, const char* option, int number) {
  if (!doc_check(doc, PDF_SCOPE_DOCUMENT | PDF_SCOPE_PAGE, "image_open_file")) return -1;
  if (!type || !*type) {
    error_report(doc, PDF_ERR_ARGUMENT, "%s", filename ? filename : "");
    return -1;
  }
  if (!filename || !*filename) {
    error_report(doc, PDF_ERR_ARGUMENT, "%s", type);
    return -1;
  }
  if (!option) option = "";

  int slot = -1;
  // Linear scan for the first free slot; the table grows only when every slot is in use.
  for (int i = 0; doc->images && i < doc->image_capacity; ++i) {
    if (!doc->images[i].in_use) {
      slot = i;
      break;
    }
  }
  if (slot < 0) slot = image_table_grow(doc);
  if (slot < 0) {
    error_report(doc, PDF_ERR_MEMORY, "image table: out of memory");
    return -1;
  }
  // The chosen slot is reset again, so the reader always starts from the defaults.
  image_slot_reset(&doc->images[slot]);

  int (*reader)(PdfDoc*, int, const char*, const char*, int) = nullptr;
  if (strcasecmp(type, "png") == 0)
    reader = png_image_read;
  else if (strcasecmp(type, "gif") == 0)
    reader = gif_image_read;
  else if (strcasecmp(type, "tiff") == 0)
    reader = tiff_image_read;
  else if (strcasecmp(type, "jpeg") == 0)
    reader = jpeg_image_read;
  else if (strcasecmp(type, "jb2") == 0)
    reader = jbig2_image_read;
  if (!reader) {
    error_report(doc, PDF_ERR_ARGUMENT, "%s %s", type, filename);
    return -1;
  }
  // A failed read releases the slot, closing any file the reader left open and freeing the slot
  // for reuse.
  if (reader(doc, slot, filename, option, number) < 0) {
    image_release(doc, slot);
    return -1;
  }
  return slot;
}

void image_close(PdfDoc* doc, int image) {
  if (!doc_check(doc, PDF_SCOPE_DOCUMENT | PDF_SCOPE_PAGE, "image_close")) return;
  // Only a number that image_slot accepts can be closed; a free or out-of-range number is
  // reported.
  if (!image_slot(doc, image)) {
    error_report(doc, PDF_ERR_ARGUMENT, "%d", image);
    return;
  }
  image_release(doc, image);
}

// Image XObjects: the XObject table, writing an image's dictionary and data,
// drawing it on the page, and the page's XObject resources.
#include "pdfwriter/image/image.h"
#include "pdfwriter/image/image_internal.h"
#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/image/orientation.h"

#include <cmath>

namespace {

// Indexed by ColorKind up to COLOR_SEPARATION. COLOR_IMAGE_MASK (9) has no entry, so callers must
// handle it before indexing.
const char* const kColorNames[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray",   "CalRGB",
                                   "Lab",        "Indexed",   "Pattern",    "Separation"};
// Indexed by ImageFilter; the empty name of FILTER_NONE is never printed.
const char* const kFilterNames[] = {"",          "LZWDecode",   "RunLengthDecode", "CCITTFaxDecode",
                                    "DCTDecode", "FlateDecode", "JBIG2Decode"};

bool scope_is_page(const PdfDoc* doc) { return doc->scope[doc->scope_top] == PDF_SCOPE_PAGE; }

// Source over bytes in memory, all delivered by the first fill.
void memory_source_init(PdfDoc*, ImageSource* src) { src->bytes_done = 0; }

// The first call delivers all length_limit bytes from buffer and every later call returns 0. A
// 16-entry palette gives one 48-byte chunk; a length of 0 or less gives an empty stream.
int memory_source_fill(PdfDoc*, ImageSource* src) {
  if (src->bytes_done || src->length_limit <= 0) return 0;
  src->bytes_done = 1;
  src->next = src->buffer;
  src->available = static_cast<size_t>(src->length_limit);
  return 1;
}

void memory_source_terminate(PdfDoc*, ImageSource*) {}


// JBIG2 data get the globals reference or an empty parameter array. Every other filter gets a
// one-dictionary array holding the reader's decode_parms text, predictor entries for Flate or LZW
// with a predictor other than 1, and the CCITT size.
void decode_parms_write(PdfDoc* doc, PdfImage* img) {
  if (img->filter == FILTER_JBIG2) {
    out_puts(doc, "/DecodeParms");
    if (img->reader.globals_object > 0)
      out_printf(doc, "<< /JBIG2Globals %ld 0 R >>\n", img->reader.globals_object);
    else
      out_puts(doc, "[<<>>]\n");
    return;
  }
  out_printf(doc, "/DecodeParms[%s<<", "");
  out_puts(doc, img->decode_parms);
  if ((img->filter == FILTER_FLATE || img->filter == FILTER_LZW) && img->predictor != 1) {
    out_printf(doc, "/Predictor %d", img->predictor);
    // Columns is the image width in pixels, truncated to an integer.
    out_printf(doc, "/Columns %d", static_cast<int>(img->width));
    if (img->bits != 8) out_printf(doc, "/BitsPerComponent %d", img->bits);
    switch (img->color) {
      case COLOR_DEVICE_RGB:
        out_puts(doc, "/Colors 3");
        break;
      case COLOR_DEVICE_CMYK:
        out_puts(doc, "/Colors 4");
        break;
      case COLOR_DEVICE_GRAY:
      case COLOR_INDEXED:
      case COLOR_IMAGE_MASK:
        break;
      // Any other colour kind with a predictor is reported as a system error.
      default:
        error_report(doc, PDF_ERR_SYSTEM, "%d", static_cast<int>(img->color));
        break;
    }
  }
  if (img->filter == FILTER_CCITT_FAX) {
    int width = static_cast<int>(img->width);
    // A width of 1728 writes no /Columns; every other width is written.
    if (width != 1728) out_printf(doc, "/Columns %d", width);
    out_printf(doc, "/Rows %d", static_cast<int>(img->height));
  }
  out_puts(doc, ">>]\n");
}

// a x b: first a, then b (row vectors, as PDF concatenates matrices).
void matrix_multiply(const float a[6], const float b[6], float out[6]) {
  // Matrices are [a b c d e f] for the rows (a b 0)(c d 0)(e f 1). For example, the strip
  // {w,0,0,n,0,t} times place {s,0,0,s,x,y} gives {w·s, 0, 0, n·s, x, t·s+y}. The loop below works
  // because -0 compares equal to 0 and is replaced by +0.
  out[0] = a[0] * b[0] + a[1] * b[2];
  out[1] = a[0] * b[1] + a[1] * b[3];
  out[2] = a[2] * b[0] + a[3] * b[2];
  out[3] = a[2] * b[1] + a[3] * b[3];
  out[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  out[5] = a[4] * b[1] + a[5] * b[3] + b[5];
  // No "-0" in the content.
  for (int i = 0; i < 6; ++i)
    if (out[i] == 0) out[i] = 0;
}

}  // namespace

float image_upright_width(const PdfImage* image) {
  // A stored 100x50 raster with an axis-swapping orientation has an upright width of 50 and height
  // of 100. The resolutions swap in the same way, so each stays paired with its size.
  return orientation_swaps_axes(image->orientation) ? image->height : image->width;
}

float image_upright_height(const PdfImage* image) {
  return orientation_swaps_axes(image->orientation) ? image->width : image->height;
}

float image_upright_resx(const PdfImage* image) {
  return orientation_swaps_axes(image->orientation) ? image->resy : image->resx;
}

float image_upright_resy(const PdfImage* image) {
  return orientation_swaps_axes(image->orientation) ? image->resx : image->resy;
}

void source_copy(PdfDoc* doc, ImageSource* source) {
  // Each chunk goes to the output as soon as fill makes it available; terminate runs after fill
  // has returned 0. The source needs all three callbacks set.
  source->init(doc, source);
  while (source->fill(doc, source)) out_write(doc, source->next, source->available);
  source->terminate(doc, source);
}

void source_copy_compressed(PdfDoc* doc, ImageSource* source) {
  // The begin and end calls bracket the whole copy, so every chunk passes through one compressed
  // stream.
  stream_compress_begin(doc);
  source_copy(doc, source);
  stream_compress_end(doc);
}

void stream_write(PdfDoc* doc, ImageSource* source, bool compressed) {
  // The data length is unknown until the data are written, so an indirect length object is
  // reserved first. The caller must already have begun the object and opened its dictionary.
  long length_number = obj_alloc(doc);
  out_printf(doc, "/Length %ld 0 R\n", length_number);
  out_puts(doc, ">>\n");
  out_puts(doc, "stream\n");
  long start = out_tell(doc);
  if (compressed)
    source_copy_compressed(doc, source);
  else
    source_copy(doc, source);
  // Measured from just after "stream\n" to just before "endstream", which are the bytes /Length
  // counts.
  long length = out_tell(doc) - start;
  out_puts(doc, "endstream\n");
  out_puts(doc, "endobj\n");
  // The length object follows the stream object at once, with the measured count.
  obj_begin(doc, length_number);
  out_printf(doc, "%ld\n", length);
  out_puts(doc, "endobj\n");
}

// Appends an entry, gives it a new object number and begins that object. The returned index is the
// number used in the /I names.
int xobject_add(PdfDoc* doc, int kind) {
  if (doc->xobject_count >= doc->xobject_capacity) {
    int capacity = doc->xobject_capacity > 0 ? doc->xobject_capacity * 2 : 128;
    auto* grown = static_cast<XObjectEntry*>(
        doc_realloc(doc, doc->xobjects, static_cast<size_t>(capacity) * sizeof(XObjectEntry)));
    if (!grown) {
      error_report(doc, PDF_ERR_MEMORY, "XObject table: out of memory");
      // The object is still written so that the output stays well formed;
      // it just cannot be placed.
      obj_begin(doc, 0);
      return -1;
    }
    // New entries are zeroed so that none is marked as on the page.
    for (int i = doc->xobject_capacity; i < capacity; ++i) grown[i] = XObjectEntry{0, 0, 0};
    doc->xobjects = grown;
    doc->xobject_capacity = capacity;
  }
  int index = doc->xobject_count++;
  XObjectEntry& entry = doc->xobjects[index];
  entry.object = obj_alloc(doc);
  entry.flags = XOBJECT_IN_USE;
  entry.kind = kind;
  obj_begin(doc, entry.object);
  return index;
}

void image_write_xobject(PdfDoc* doc, int image, int first) {
  // With first nonzero, this call also writes the parts an image has once: the soft mask and the
  // palette object.
  PdfImage* img = image_slot_any(doc, image);
  bool page = scope_is_page(doc);
  // An object cannot be written inside the open page content stream, so the stream is closed here
  // and reopened at the end.
  if (page) content_end(doc);

  img->first_xobject = xobject_add(doc, XOBJECT_KIND_IMAGE);
  out_puts(doc, "<<");
  out_puts(doc, "/Type/XObject\n");
  out_puts(doc, "/Subtype/Image\n");
  out_printf(doc, "/Width %d\n", static_cast<int>(img->width));
  out_printf(doc, "/Height %d\n", static_cast<int>(img->height));
  out_printf(doc, "/BitsPerComponent %d\n", img->bits);

  // Colour-key masking: each component's range is [k, k], so only that exact colour is masked. An
  // RGB key of 255,0,0 gives /Mask[255 255 0 0 0 0].
  if (img->has_key) {
    const unsigned char* k = img->key;
    switch (img->color) {
      case COLOR_DEVICE_GRAY:
      case COLOR_INDEXED:
        out_printf(doc, "/Mask[%d %d]\n", k[0], k[0]);
        break;
      case COLOR_DEVICE_RGB:
        out_printf(doc, "/Mask[%d %d %d %d %d %d]\n", k[0], k[0], k[1], k[1], k[2], k[2]);
        break;
      case COLOR_DEVICE_CMYK:
        out_printf(doc, "/Mask[%d %d %d %d %d %d %d %d]\n", k[0], k[0], k[1], k[1], k[2], k[2], k[3], k[3]);
        break;
      default:
        error_report(doc, PDF_ERR_SYSTEM, "%d", static_cast<int>(img->color));
        break;
    }
  } else if (img->mask != -1) {
    // The mask image is referenced through the object of its first XObject; nothing is written
    // when it has none in the table.
    PdfImage* mask = image_slot(doc, img->mask);
    if (mask && mask->first_xobject >= 0 && mask->first_xobject < doc->xobject_count)
      out_printf(doc, "/Mask %ld 0 R\n", doc->xobjects[mask->first_xobject].object);
  }

  if (first && img->alpha.fill) {
    // The number is reserved now; image_smask_write writes that object after this image's stream.
    img->smask_object = obj_alloc(doc);
    out_printf(doc, "/SMask %ld 0 R\n", img->smask_object);
  }

  if (img->color == COLOR_INDEXED) {
    // The palette object is allocated on the first write only. hival is palette_size - 1, so a
    // 256-entry palette gives 255.
    if (first) img->palette_object = obj_alloc(doc);
    out_puts(doc, "/ColorSpace[/Indexed/DeviceRGB ");
    out_printf(doc, "%d %ld 0 R]\n", img->palette_size - 1, img->palette_object);
  } else if (img->color == COLOR_IMAGE_MASK) {
    out_puts(doc, "/ImageMask true\n");
  } else if (img->color >= COLOR_DEVICE_GRAY && img->color <= COLOR_SEPARATION) {
    out_printf(doc, "/ColorSpace/%s\n", kColorNames[img->color]);
  }

  // Data that are not passed through are re-encoded, so the reader's filter is replaced;
  // passed-through data keep the filter the reader set.
  if (!img->passthrough) img->filter = doc->compress_level ? FILTER_FLATE : FILTER_NONE;
  // JBIG2 data came with PDF 1.4.
  if (img->filter == FILTER_JBIG2) doc_version_need(doc, 14);
  // The globals are used only when both their offset and their length are positive. In that case
  // /Filter is a single name, not an array.
  bool jbig2_globals = img->filter == FILTER_JBIG2 && img->reader.globals_offset > 0 && img->reader.globals_length > 0;
  if (jbig2_globals)
    out_printf(doc, "/Filter /%s\n", kFilterNames[FILTER_JBIG2]);
  else if (img->filter != FILTER_NONE)
    out_printf(doc, "/Filter[/%s]\n", kFilterNames[img->filter]);

  if (img->passthrough) {
    // The globals object number must exist before decode_parms_write can print /JBIG2Globals.
    if (jbig2_globals) img->reader.globals_object = obj_alloc(doc);
    decode_parms_write(doc, img);
  }

  if (img->invert) {
    // Reverses every component's range; three components give /Decode[1 0 1 0 1 0].
    out_puts(doc, "/Decode[1 0");
    for (int i = 1; i < img->components; ++i) out_puts(doc, " 1 0");
    out_puts(doc, "]\n");
  }

  stream_write(doc, &img->source, !img->passthrough);
  // The soft mask is written only with the first XObject, after the image stream has been closed.
  if (first) image_smask_write(doc, img);

  if (img->passthrough && img->filter == FILTER_JBIG2 && img->reader.globals_object > 0) {
    obj_begin(doc, img->reader.globals_object);
    out_printf(doc, "<</Length %ld\n>>\n", img->reader.globals_length);
    out_puts(doc, "stream\n");
    long start = out_tell(doc);
    // The source is pointed back at the image stream afterwards, so later reads from it see image
    // data again.
    jbig2_source_select(img, 1);
    source_copy(doc, &img->source);
    jbig2_source_select(img, 0);
    // A globals stream cut short still gets the length it claims.
    for (long done = out_tell(doc) - start; done < img->reader.globals_length; ++done) out_putc(doc, 0);
    out_puts(doc, "endstream\n");
    out_puts(doc, "endobj\n");
  }

  if (first && img->color == COLOR_INDEXED) {
    obj_begin(doc, img->palette_object);
    out_puts(doc, "<<");
    if (doc->compress_level) out_puts(doc, "/Filter[/FlateDecode]\n");
    ImageSource palette{};
    palette.init = memory_source_init;
    palette.fill = memory_source_fill;
    palette.terminate = memory_source_terminate;
    palette.buffer = const_cast<unsigned char*>(img->palette);
    // A null palette gives an empty stream.
    palette.length_limit = img->palette ? static_cast<long>(img->palette_size) * 3 : 0;
    palette.image = img;
    stream_write(doc, &palette, true);
  }

  // Reopens the page content closed at the start.
  if (page) content_begin(doc);
}

void image_place(PdfDoc* doc, int image, float x, float y, float scale) {
  if (!doc_check(doc, PDF_SCOPE_PAGE | PDF_SCOPE_PATTERN | PDF_SCOPE_TEMPLATE, "image_place")) return;
  PdfImage* img = image_slot(doc, image);
  if (!img) {
    error_report(doc, PDF_ERR_ARGUMENT, " %d  ", image);
    return;
  }
  // A scale near zero is reported, but the image is still drawn.
  if (std::fabs(scale) < 0.000015f) error_report(doc, PDF_ERR_ARGUMENT, "%s", img->name ? img->name : "");

  // Records the procedure sets this image needs; any other colour kind is reported as a system
  // error.
  switch (img->color) {
    case COLOR_DEVICE_GRAY:
    case COLOR_IMAGE_MASK:
      doc->procset |= PDF_PROCSET_IMAGEB;
      break;
    case COLOR_DEVICE_RGB:
    case COLOR_DEVICE_CMYK:
      doc->procset |= PDF_PROCSET_IMAGEC;
      break;
    case COLOR_INDEXED:
      doc->procset |= PDF_PROCSET_IMAGEC | PDF_PROCSET_IMAGEI;
      break;
    default:
      error_report(doc, PDF_ERR_SYSTEM, "%d", static_cast<int>(img->color));
      break;
  }
  content_text_end(doc);
  content_begin(doc);

  // A single strip covers the whole height.
  if (img->strips == 1) img->rows_per_strip = static_cast<int>(img->height);
  int height = static_cast<int>(img->height);
  // Nothing is drawn for a height of zero or less.
  if (height <= 0 || img->rows_per_strip <= 0) return;
  // Each strip's rectangle of the stored raster, turned upright, scaled
  // and moved to (x, y).
  float upright[6];
  orientation_matrix(img->orientation, img->width, static_cast<float>(height), upright);
  const float place[6] = {scale, 0, 0, scale, x, y};
  int index = img->first_xobject;
  // Strips take consecutive XObject entries from first_xobject onward. For a height of 100 with 40
  // rows per strip, the strips are 40, 40 and 20 rows, placed at 60, 20 and 0, so the first stored
  // rows sit at the top.
  for (int done = 0; done < height; done += img->rows_per_strip, ++index) {
    int n = img->rows_per_strip;
    if (done + n > height) n = height - done;
    gstate_save(doc);
    // Maps the unit square that Do paints onto this strip's rows in pixel units; then the
    // orientation is applied, then the scale and the offset.
    const float strip[6] = {img->width, 0, 0, static_cast<float>(n), 0, static_cast<float>(height - done - n)};
    float turned[6];
    float matrix[6];
    matrix_multiply(strip, upright, turned);
    matrix_multiply(turned, place, matrix);
    coords_concat(doc, matrix);
    // The name offset is added here exactly as in xobjects_write_resources, so the names match.
    out_printf(doc, "/I%d Do\n", index + doc->xobject_name_offset);
    // Marks the XObject so that the page's resources list it.
    if (index >= 0 && index < doc->xobject_count) doc->xobjects[index].flags |= XOBJECT_ON_PAGE;
    if (img->mask != -1) {
      PdfImage* mask = image_slot(doc, img->mask);
      // The mask image's XObject is marked as well, so it too is listed in the resources.
      if (mask && mask->first_xobject >= 0 && mask->first_xobject < doc->xobject_count)
        doc->xobjects[mask->first_xobject].flags |= XOBJECT_ON_PAGE;
    }
    gstate_restore(doc);
  }
}

void xobjects_write_resources(PdfDoc* doc) {
  // Lists each XObject marked as on the page under the same /I name image_place used, and clears
  // the mark so the next page starts empty. Nothing is written when no XObject is marked.
  if (!doc->xobjects || doc->xobject_count == 0) return;
  bool any = false;
  for (int i = 0; i < doc->xobject_count; ++i) {
    XObjectEntry& entry = doc->xobjects[i];
    if (!(entry.flags & XOBJECT_ON_PAGE)) continue;
    if (!any) {
      out_puts(doc, "/XObject");
      out_puts(doc, "<<");
      any = true;
    }
    out_printf(doc, "/I%d %ld 0 R\n", i + doc->xobject_name_offset, entry.object);
    entry.flags &= ~XOBJECT_ON_PAGE;
  }
  if (any) out_puts(doc, ">>\n");
}

// Soft masks: an image's alpha channel written as an 8-bit grey image that
// the image names in "/SMask", so that the page shows the picture as it
// looks over white, and colour samples freed from premultiplied alpha.
#include "pdfwriter/image/image_internal.h"
#include "pdfwriter/core/pdf_internal.h"

namespace {

// Soft masks came with PDF 1.4.
constexpr int kSoftMaskVersion = 14;

// The alpha source reads the reader's raster: start_offset is the alpha
// byte's place in a pixel, length_limit the pixel's size, bytes_done the
// next row.
void alpha_source_init(PdfDoc* doc, ImageSource* src) {
  const size_t width = static_cast<size_t>(src->image->width);
  src->bytes_done = 0;
  src->buffer = static_cast<unsigned char*>(doc_alloc(doc, width ? width : 1));
  src->buffer_size = src->buffer ? width : 0;
}

int alpha_source_fill(PdfDoc*, ImageSource* src) {
  PdfImage* img = src->image;
  const ImageReaderState& st = img->reader;
  const size_t height = static_cast<size_t>(img->height);
  const size_t row = static_cast<size_t>(src->bytes_done);
  if (!src->buffer || !st.raster || row >= height) return 0;
  const size_t stride = static_cast<size_t>(src->length_limit);
  const unsigned char* in = st.raster + row * st.row_size + static_cast<size_t>(src->start_offset);
  for (size_t x = 0; x < src->buffer_size; ++x, in += stride) src->buffer[x] = *in;
  src->next = src->buffer;
  src->available = src->buffer_size;
  src->bytes_done++;
  return 1;
}

void alpha_source_terminate(PdfDoc* doc, ImageSource* src) {
  if (src->buffer) doc_free(doc, src->buffer);
  src->buffer = nullptr;
  src->buffer_size = 0;
}

}  // namespace

bool image_alpha_attach(PdfImage* img, size_t pixel_stride, size_t alpha_offset) {
  const ImageReaderState& st = img->reader;
  const size_t width = static_cast<size_t>(img->width);
  const size_t height = static_cast<size_t>(img->height);
  if (!st.raster || pixel_stride == 0 || alpha_offset >= pixel_stride || st.row_size < width * pixel_stride ||
      st.row_size * height > st.raster_size)
    return false;
  bool partial = false;
  for (size_t y = 0; y < height && !partial; ++y) {
    const unsigned char* in = st.raster + y * st.row_size + alpha_offset;
    for (size_t x = 0; x < width; ++x, in += pixel_stride)
      if (*in != 255) {
        partial = true;
        break;
      }
  }
  if (!partial) return false;
  ImageSource& a = img->alpha;
  a = ImageSource{};
  a.init = alpha_source_init;
  a.fill = alpha_source_fill;
  a.terminate = alpha_source_terminate;
  a.image = img;
  a.start_offset = static_cast<long>(alpha_offset);
  a.length_limit = static_cast<long>(pixel_stride);
  return true;
}

void image_smask_write(PdfDoc* doc, PdfImage* img) {
  if (!img->alpha.fill || img->smask_object <= 0) return;
  doc_version_need(doc, kSoftMaskVersion);
  obj_begin(doc, img->smask_object);
  out_puts(doc, "<<");
  out_puts(doc, "/Type/XObject\n");
  out_puts(doc, "/Subtype/Image\n");
  out_printf(doc, "/Width %d\n", static_cast<int>(img->width));
  out_printf(doc, "/Height %d\n", static_cast<int>(img->height));
  out_puts(doc, "/BitsPerComponent 8\n");
  out_puts(doc, "/ColorSpace/DeviceGray\n");
  if (doc->compress_level) out_puts(doc, "/Filter[/FlateDecode]\n");
  stream_write(doc, &img->alpha, true);
}

unsigned char alpha_unpremultiply(unsigned value, unsigned alpha) {
  // Fully transparent pixels show white where the mask is not used.
  if (alpha == 0) return 255;
  if (value >= alpha) return 255;
  return static_cast<unsigned char>((value * 255 + alpha / 2) / alpha);
}

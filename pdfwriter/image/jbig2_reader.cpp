// JBIG2 reader: the input is a PDF file holding one JBIG2-compressed image
// (as the JBIG2 compressor writes it). The image stream and its globals
// stream are located by text search and copied as they are.
#include "pdfwriter/image/image_internal.h"
#include "pdfwriter/core/pdf_internal.h"

#include <climits>
#include <cstring>

namespace {

constexpr long kMaxFile = 256L * 1024 * 1024;  // larger files are not one-image PDFs

// First occurrence of `what` in [from, size), or -1.
long find(const unsigned char* data, long size, long from, const char* what) {
  size_t n = strlen(what);
  if (from < 0 || n == 0) return -1;
  for (long i = from; i + static_cast<long>(n) <= size; ++i) {
    const void* hit = memchr(data + i, what[0], static_cast<size_t>(size - i));
    if (!hit) return -1;
    i = static_cast<const unsigned char*>(hit) - data;
    if (i + static_cast<long>(n) > size) return -1;
    if (memcmp(data + i, what, n) == 0) return i;
  }
  return -1;
}

// The decimal number after the first `key` at or after `from`; 0 when the key
// is absent or no digits follow.
long number_after(const unsigned char* data, long size, long from, const char* key) {
  long p = find(data, size, from, key);
  if (p < 0) return 0;
  p += static_cast<long>(strlen(key));
  long v = 0;
  while (p < size && data[p] >= '0' && data[p] <= '9') {
    if (v > (LONG_MAX - 9) / 10) return 0;
    v = v * 10 + (data[p] - '0');
    ++p;
  }
  return v;
}

// Locates the data of the stream whose keyword "stream" is the first at or
// after `from`: start behind it (one optional CR, one optional LF) and
// length up to "endstream" less one line end. Returns 0 or -1.
int stream_range(const unsigned char* data, long size, long from, int allow_cr_before_end, long* offset, long* length) {
  long s = find(data, size, from, "stream");
  if (s < 0) return -1;
  long start = s + 6;
  if (start < size && data[start] == '\r') ++start;
  if (start < size && data[start] == '\n') ++start;
  long e = find(data, size, start, "endstream");
  if (e < 0) return -1;
  long end = e;
  if (end > start && (data[end - 1] == '\n' || (allow_cr_before_end && data[end - 1] == '\r'))) --end;
  *offset = start;
  *length = end - start;
  return 0;
}

// The object "g 0 obj\n" not preceded by another digit, or -1.
long find_object(const unsigned char* data, long size, long g) {
  char head[40];
  snprintf(head, sizeof head, "%ld 0 obj\n", g);
  for (long p = find(data, size, 0, head); p >= 0; p = find(data, size, p + 1, head))
    if (p == 0 || data[p - 1] < '0' || data[p - 1] > '9') return p;
  return -1;
}

void jbig2_source_init(PdfDoc* doc, ImageSource* src) {
  PdfImage* img = src->image;
  size_t n = src->length_limit > 0 ? static_cast<size_t>(src->length_limit) : 1;
  src->buffer = static_cast<unsigned char*>(doc_alloc(doc, n));
  src->buffer_size = src->buffer ? n : 0;
  src->bytes_done = 0;
  fseek(img->file, src->start_offset, SEEK_SET);
}

int jbig2_source_fill(PdfDoc* doc, ImageSource* src) {
  PdfImage* img = src->image;
  if (!src->buffer || src->bytes_done != 0 || src->length_limit <= 0) return 0;
  if (ftell(img->file) != src->start_offset) return 0;
  size_t want = static_cast<size_t>(src->length_limit);
  size_t n = fread(src->buffer, 1, want, img->file);
  src->bytes_done = static_cast<long>(n) > 0 ? static_cast<long>(n) : -1;
  if (n != want) {
    error_report(doc, 2, "%s", img->name ? img->name : "");
    img->source_failed = 1;
    return 0;
  }
  src->next = src->buffer;
  src->available = n;
  return 1;
}

void jbig2_source_terminate(PdfDoc* doc, ImageSource* src) {
  if (src->buffer) doc_free(doc, src->buffer);
  src->buffer = nullptr;
  src->buffer_size = 0;
}

// A PDF real (sign, digits, a point, digits) at data[*p], after blanks;
// advances *p. False when there is none.
bool real_read(const unsigned char* data, long size, long* p, double* value) {
  long i = *p;
  while (i < size && (data[i] == ' ' || data[i] == '\n' || data[i] == '\r' || data[i] == '\t')) ++i;
  bool negative = false;
  if (i < size && (data[i] == '-' || data[i] == '+')) negative = data[i++] == '-';
  double v = 0, scale = 0;
  bool digits = false;
  for (; i < size && i - *p < 32; ++i) {
    if (data[i] >= '0' && data[i] <= '9') {
      digits = true;
      if (scale == 0) {
        v = v * 10 + (data[i] - '0');
      } else {
        v += (data[i] - '0') * scale;
        scale /= 10;
      }
    } else if (data[i] == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  if (!digits) return false;
  *value = negative ? -v : v;
  *p = i;
  return true;
}

// The resolution the compressor sized its page with: the page's MediaBox
// holds the image at width x height pixels. False without a usable box.
bool media_box_resolution(const unsigned char* data, long size, long width, long height, float* resx, float* resy) {
  long p = find(data, size, 0, "/MediaBox");
  if (p < 0) return false;
  p += 9;
  while (p < size && (data[p] == ' ' || data[p] == '\n' || data[p] == '\r')) ++p;
  if (p >= size || data[p] != '[') return false;
  ++p;
  double box[4];
  for (double& v : box)
    if (!real_read(data, size, &p, &v)) return false;
  const double w = box[2] - box[0], h = box[3] - box[1];
  if (!(w > 0.01 && h > 0.01)) return false;
  *resx = static_cast<float>(width * 72.0 / w);
  *resy = static_cast<float>(height * 72.0 / h);
  return true;
}

}  // namespace

// Switches the JBIG2 source to the globals stream (used while the globals
// object is written) or back to the image stream.
void jbig2_source_select(PdfImage* img, int globals) {
  img->source.start_offset = globals ? img->reader.globals_offset : img->reader.data_offset;
  img->source.length_limit = globals ? img->reader.globals_length : img->reader.data_length;
}

int jbig2_image_read(PdfDoc* doc, int image, const char* filename, const char* option, int number) {
  PdfImage* img = image_slot_any(doc, image);
  img->reader.globals_offset = 0;
  img->reader.globals_length = 0;
  img->reader.globals_object = 0;
  FILE* f = fopen(filename, "rb");
  if (!f) return -1;
  img->file = f;
  unsigned char* data = nullptr;
  auto fail = [&]() {
    if (data) doc_free(doc, data);
    fclose(f);
    img->file = nullptr;
    return -1;
  };

  if (fseek(f, 0, SEEK_END) != 0) return fail();
  long size = ftell(f);
  if (size <= 0 || size > kMaxFile) return fail();
  rewind(f);
  data = static_cast<unsigned char*>(doc_alloc(doc, static_cast<size_t>(size)));
  if (!data) return fail();
  if (fread(data, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) return fail();

  long filter = find(data, size, 0, "/JBIG2Decode");
  if (filter < 0) return fail();
  long dict = filter;
  while (dict > 0 && data[dict] != '<') --dict;
  if (data[dict] != '<') return fail();

  long width = number_after(data, size, dict, "/Width ");
  long height = number_after(data, size, dict, "/Height ");
  long globals = number_after(data, size, dict, "/JBIG2Globals ");
  if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) return fail();

  // The page keeps its own resolution, as the compressor sized it.
  float resx = 0, resy = 0;
  if (!media_box_resolution(data, size, width, height, &resx, &resy)) resx = resy = 0;

  long offset = 0, length = 0;
  if (stream_range(data, size, dict, 1, &offset, &length) != 0) return fail();
  img->reader.data_offset = offset;
  img->reader.data_length = length;

  if (globals > 0) {
    long obj = find_object(data, size, globals);
    long goff = 0, glen = 0;
    if (obj >= 0 && stream_range(data, size, obj, 0, &goff, &glen) == 0) {
      img->reader.globals_offset = goff;
      img->reader.globals_length = glen;
    }
  }
  doc_free(doc, data);
  data = nullptr;

  img->width = static_cast<float>(width);
  img->height = static_cast<float>(height);
  img->filter = FILTER_JBIG2;
  img->passthrough = 1;
  img->bits = 1;
  img->components = 1;
  img->color = COLOR_DEVICE_GRAY;
  img->mask = -1;
  img->resx = resx;
  img->resy = resy;
  img->source.init = jbig2_source_init;
  img->source.fill = jbig2_source_fill;
  img->source.terminate = jbig2_source_terminate;
  img->source.image = img;
  jbig2_source_select(img, 0);
  img->in_use = 1;
  img->name = doc_strdup(doc, filename);
  image_write_xobject(doc, image, 1);
  fclose(f);
  img->file = nullptr;
  return img->source_failed ? -1 : image;
}

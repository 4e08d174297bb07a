// JPEG reader: scans the markers for the frame header, the resolution and
// the Adobe marker, then copies the file from its start-of-image marker to
// its end as DCTDecode data. Nothing is decoded.
#include "pdfwriter/image/image_internal.h"
#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/image/orientation.h"

#include <sys/stat.h>

#include <cstring>

namespace {

constexpr long kMaxPreamble = 768;     // start-of-image must begin at or before this offset
constexpr size_t kChunk = 65536;       // bytes per fill of the copy (large reads bypass stdio)
constexpr size_t kSegmentMax = 65535;  // longest marker segment

struct JpegInfo {
  long data_offset = 0;
  int bits = 0;
  int width = 0;
  int height = 0;
  int components = 0;
  int adobe = 0;
  float resx = 0;
  float resy = 0;
  int orientation = 1;  // EXIF orientation; the data stay as stored
};

// The file is read byte by byte with getc_unlocked: one image is read by one
// thread at a time, and the locking getc cost more than the scan itself.

int read_u16(FILE* f) {
  int hi = getc_unlocked(f);
  int lo = getc_unlocked(f);
  if (hi == EOF || lo == EOF) return -1;
  return (hi << 8) | lo;
}

// Next marker code: a 0xFF, any further 0xFF bytes, then a byte that is not
// 0; stray bytes and stuffed 0xFF 0x00 pairs are passed over. EOF at the end.
int next_marker(FILE* f) {
  for (;;) {
    int c = getc_unlocked(f);
    if (c == EOF) return EOF;
    if (c != 0xFF) continue;
    do c = getc_unlocked(f);
    while (c == 0xFF);
    if (c == EOF) return EOF;
    if (c != 0) return c;
  }
}

// Reads up to `keep` bytes of a segment of `length` bytes (length field
// included) into `buf` and skips the rest. Returns the bytes kept or -1.
long segment_read(FILE* f, int length, unsigned char* buf, size_t keep) {
  if (length < 2) return -1;
  size_t body = static_cast<size_t>(length - 2);
  size_t take = body < keep ? body : keep;
  if (take > 0 && fread(buf, 1, take, f) != take) return -1;
  for (size_t i = take; i < body; ++i)
    if (getc_unlocked(f) == EOF) return -1;
  return static_cast<long>(take);
}

uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

float fixed_16_16(const unsigned char* p) {
  uint32_t v = be32(p);
  return static_cast<float>(v >> 16) + static_cast<float>(v & 0xFFFF) / 65536.0f;
}

// Walks the resource blocks of a Photoshop APP13 segment for the resolution
// block (0x03ED).
void photoshop_resolution(const unsigned char* seg, size_t n, JpegInfo* info) {
  size_t p = 14;
  while (p + 4 <= n && memcmp(seg + p, "8BIM", 4) == 0) {
    p += 4;
    if (p + 2 > n) return;
    int id = (seg[p] << 8) | seg[p + 1];
    p += 2;
    if (p + 1 > n) return;
    size_t name = 1 + seg[p];
    if (name & 1) ++name;
    p += name;
    if (p + 4 > n) return;
    uint32_t size = be32(seg + p);
    p += 4;
    if (size > n - p) return;
    if (id == 0x03ED && size > 15) {
      info->resx = fixed_16_16(seg + p);
      info->resy = fixed_16_16(seg + p + 8);
      return;
    }
    p += size + (size & 1);
  }
}

// Finds the start-of-image marker and scans the markers up to the frame
// header, reading segments into seg (kSegmentMax bytes). Returns 0 when the
// file is a usable JPEG, -1 otherwise.
int jpeg_scan(FILE* f, JpegInfo* info, unsigned char* seg) {
  // Start-of-image: 0xFF (any number) 0xD8 within the first bytes. The
  // bytes are counted here: asking the stream for its position costs a
  // system call each time.
  long read = 0;  // bytes taken from the file so far
  for (;;) {
    int c = getc_unlocked(f);
    if (c == EOF) return -1;
    ++read;
    if (c != 0xFF) continue;
    long last_ff;
    do {
      last_ff = read - 1;
      c = getc_unlocked(f);
      if (c != EOF) ++read;
    } while (c == 0xFF);
    if (c == EOF) return -1;
    if (c == 0xD8) {
      if (last_ff > kMaxPreamble) return -1;
      info->data_offset = last_ff;
      // The markers follow from here.
      break;
    }
    if (read > kMaxPreamble + 2) return -1;
  }

  for (;;) {
    int m = next_marker(f);
    if (m == EOF) return -1;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;
    if (m == 0xD9) return -1;
    if (m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xCA) {
      if (read_u16(f) < 0) return -1;
      int precision = getc_unlocked(f);
      int height = read_u16(f);
      int width = read_u16(f);
      int comps = getc_unlocked(f);
      if (precision == EOF || height < 0 || width < 0 || comps == EOF) return -1;
      if (height == 0 || width == 0 || comps < 1) return -1;
      if (precision != 8) return -1;
      info->bits = precision;
      info->height = height;
      info->width = width;
      info->components = comps;
      return 0;
    }
    if (m == 0xC3 || m == 0xC5 || m == 0xC6 || m == 0xC7 || m == 0xC9 || m == 0xCB || m == 0xCD || m == 0xCE ||
        m == 0xCF)
      return -1;
    int length = read_u16(f);
    if (length < 0) return -1;
    if (m == 0xE0) {
      long n = segment_read(f, length, seg, 255);
      if (n < 0) return -1;
      if (length > 13 && n >= 12 && memcmp(seg, "JFIF", 4) == 0) {
        int units = seg[7];
        int xd = (seg[8] << 8) | seg[9];
        int yd = (seg[10] << 8) | seg[11];
        if (xd == 0 || yd == 0) {
          info->resx = info->resy = 0;
        } else {
          info->resx = static_cast<float>(xd);
          info->resy = static_cast<float>(yd);
          if (units == 0) {
            info->resx = -info->resx;
            info->resy = -info->resy;
          } else if (units == 2) {
            info->resx *= 2.54f;
            info->resy *= 2.54f;
          }
        }
      }
    } else if (m == 0xED) {
      long n = segment_read(f, length, seg, kSegmentMax);
      if (n < 0 || n != length - 2) return -1;
      if (n >= 9 && memcmp(seg, "Photoshop", 9) == 0) photoshop_resolution(seg, static_cast<size_t>(n), info);
    } else if (m == 0xE1) {
      long n = segment_read(f, length, seg, kSegmentMax);
      if (n < 0) return -1;
      if (n >= 6 && memcmp(seg, "Exif\0\0", 6) == 0) info->orientation = exif_orientation(seg, static_cast<size_t>(n));
    } else if (m == 0xEE) {
      long n = segment_read(f, length, seg, 255);
      if (n < 0) return -1;
      if (length > 11 && n >= 5 && memcmp(seg, "Adobe", 5) == 0) info->adobe = 1;
    } else {
      if (segment_read(f, length, seg, 0) < 0) return -1;
    }
  }
}

// The data go to the output file inside the kernel where it can; fill reads
// and writes whatever that copy did not take, up to the end of the file.
void jpeg_source_init(PdfDoc* doc, ImageSource* src) {
  FILE* file = src->image->file;
  long offset = src->image->reader.data_offset;
  struct stat info {};
  OutCopy copy;
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > offset && out_copy_begin(doc, &copy)) {
    offset += out_copy_range(doc, &copy, fileno(file), offset, static_cast<long>(info.st_size - offset));
    out_copy_end(doc, &copy);
    // All of it copied: nothing left to read (no buffer: fill ends at once).
    if (offset >= static_cast<long>(info.st_size)) return;
  }
  src->buffer = static_cast<unsigned char*>(doc_alloc(doc, kChunk));
  src->buffer_size = src->buffer ? kChunk : 0;
  fseek(file, offset, SEEK_SET);
}

int jpeg_source_fill(PdfDoc* doc, ImageSource* src) {
  if (!src->buffer) return 0;
  size_t n = fread(src->buffer, 1, src->buffer_size, src->image->file);
  if (n == 0) return 0;
  src->next = src->buffer;
  src->available = n;
  return 1;
}

void jpeg_source_terminate(PdfDoc* doc, ImageSource* src) {
  if (src->buffer) doc_free(doc, src->buffer);
  src->buffer = nullptr;
  src->buffer_size = 0;
}

}  // namespace

int jpeg_image_read(PdfDoc* doc, int image, const char* filename, const char* option, int number) {
  PdfImage* img = image_slot_any(doc, image);
  img->file = fopen(filename, "rb");
  if (!img->file) return -1;
  img->filter = FILTER_DCT;
  img->passthrough = 1;
  img->source.init = jpeg_source_init;
  img->source.fill = jpeg_source_fill;
  img->source.terminate = jpeg_source_terminate;
  img->source.image = img;

  JpegInfo info;
  auto* seg = static_cast<unsigned char*>(doc_alloc(doc, kSegmentMax));
  int scanned = seg ? jpeg_scan(img->file, &info, seg) : -1;
  if (seg) doc_free(doc, seg);
  if (scanned != 0) {
    fclose(img->file);
    img->file = nullptr;
    return -1;
  }
  img->reader.data_offset = info.data_offset;
  img->bits = info.bits;
  img->width = static_cast<float>(info.width);
  img->height = static_cast<float>(info.height);
  img->components = info.components;
  img->resx = info.resx;
  img->resy = info.resy;
  img->orientation = info.orientation;

  if (!image_option_apply(doc, image, option, number, OPTION_MASKED | OPTION_COLORIZE, filename, 1)) {
    fclose(img->file);
    img->file = nullptr;
    return -1;
  }
  switch (img->components) {
    case 1:
      img->color = COLOR_DEVICE_GRAY;
      break;
    case 3:
      img->color = COLOR_DEVICE_RGB;
      break;
    case 4:
      img->color = COLOR_DEVICE_CMYK;
      if (info.adobe) img->invert = 1;
      break;
    default:
      fclose(img->file);
      img->file = nullptr;
      return -1;
  }

  img->in_use = 1;
  img->name = doc_strdup(doc, filename);
  image_write_xobject(doc, image, 1);
  fclose(img->file);
  img->file = nullptr;
  return image;
}

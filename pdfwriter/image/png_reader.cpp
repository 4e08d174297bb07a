// PNG reader on libpng. Non-interlaced files of at most 8 bits per sample
// without alpha have their IDAT data copied as FlateDecode with PNG
// predictors; everything else is decoded by libpng and written through
// Flate by the image writer.
//
// libpng reports errors by long-jumping back to png_image_read, so nothing
// in that function owns a C++ destructor: all state lives in the slot.
#include "pdfwriter/image/image_internal.h"
#include "pdfwriter/core/pdf_internal.h"

#include "common/image_limits.h"

#include <png.h>

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kMaxDimension = kImageMaxSide;      // libpng's user limits
constexpr size_t kMaxDecoded = kImageMaxDecodedBytes;  // decoded raster cap
constexpr size_t kChunkMallocMax = 8u * 1024 * 1024;   // ancillary chunk cap
constexpr size_t kCopyBuffer = 65536;                  // IDAT bytes per fill (large reads bypass stdio)
constexpr size_t kCopyBlock = 1024 * 1024;             // file bytes read at once to copy the IDAT data

[[noreturn]] void png_error_jump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void png_warning_ignore(png_structp, png_const_charp) {}

png_voidp png_doc_alloc(png_structp png, png_alloc_size_t size) {
  return doc_alloc(static_cast<PdfDoc*>(png_get_mem_ptr(png)), size);
}

void png_doc_free(png_structp png, png_voidp block) {
  if (block) doc_free(static_cast<PdfDoc*>(png_get_mem_ptr(png)), block);
}

uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Checks that the file can be copied as it is and positions it at the data
// of its first IDAT chunk. Returns 0 with the chunk's data offset and length,
// or -1.
int png_idat_locate(FILE* f, long* offset, uint32_t* length) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char buf[13];
  if (fread(buf, 1, 8, f) != 8 || memcmp(buf, signature, 8) != 0) return -1;
  if (fread(buf, 1, 8, f) != 8 || be32(buf) != 13 || memcmp(buf + 4, "IHDR", 4) != 0) return -1;
  if (fread(buf, 1, 13, f) != 13) return -1;
  if (buf[8] > 8 || buf[9] > 3 || buf[12] != 0) return -1;
  if (fseek(f, 4, SEEK_CUR) != 0) return -1;
  for (;;) {
    if (fread(buf, 1, 8, f) != 8) return -1;
    uint32_t len = be32(buf);
    if (len > 0x7FFFFFFFu) return -1;
    if (memcmp(buf + 4, "IDAT", 4) == 0) {
      *offset = ftell(f);
      *length = len;
      return *offset < 0 ? -1 : 0;
    }
    if (fseek(f, static_cast<long>(len) + 4, SEEK_CUR) != 0) return -1;
  }
}

// Appends the IDAT data, chunk after chunk, to the output file, from
// `offset` with st.idat_left bytes left in the current chunk. The file is
// read in large blocks and the data of all the chunks in a block go out in
// one write: encoders write many small chunks, and a copy per chunk cost
// more than the copying itself. Stops at the first chunk that is not IDAT,
// at the end of the file or when the output takes no more, and returns the
// file offset at which fill goes on from there (with st.idat_left bytes of
// that chunk still to copy).
long idat_copy_blocks(PdfDoc* doc, PdfImage* img, long offset) {
  ImageReaderState& st = img->reader;
  const int fd = fileno(img->file);
  auto* block = static_cast<unsigned char*>(doc_alloc(doc, kCopyBlock));
  OutCopy copy;
  if (!block || !out_copy_begin(doc, &copy)) {
    if (block) doc_free(doc, block);
    return offset;
  }
  // Each piece of a block, with where it starts in the file and how much
  // of its chunk was left before it: a short write goes back to there.
  std::vector<struct iovec> pieces;
  std::vector<std::pair<long, uint32_t>> starts;
  bool more = true;
  while (more) {
    ssize_t got = pread(fd, block, kCopyBlock, offset);
    if (got <= 0) break;
    const long end = offset + got;
    long at = offset;
    uint32_t left = st.idat_left;
    pieces.clear();
    starts.clear();
    for (;;) {
      if (left > 0) {
        const long take = std::min(static_cast<long>(left), end - at);
        pieces.push_back({block + (at - offset), static_cast<size_t>(take)});
        starts.emplace_back(at, left);
        at += take;
        left -= static_cast<uint32_t>(take);
        if (at == end) break;
        continue;
      }
      // The CRC of this chunk, then the length and type of the next: read
      // again with the next block when the block ends within them.
      if (end - at < 12) {
        if (got < static_cast<ssize_t>(kCopyBlock)) more = false;  // the file ends there
        break;
      }
      const unsigned char* head = block + (at - offset);
      const uint32_t len = be32(head + 4);
      if (memcmp(head + 8, "IDAT", 4) != 0 || len > 0x7FFFFFFFu) {
        more = false;
        break;
      }
      at += 12;
      left = len;
    }
    if (!pieces.empty()) {
      const long written = out_copy_pieces(doc, &copy, pieces.data(), static_cast<int>(pieces.size()));
      long total = 0;
      for (const struct iovec& piece : pieces) total += static_cast<long>(piece.iov_len);
      if (written < total) {
        // Back to the first byte not written.
        long count = written;
        for (size_t i = 0; i < pieces.size(); ++i) {
          const long length = static_cast<long>(pieces[i].iov_len);
          if (count < length) {
            offset = starts[i].first + count;
            st.idat_left = starts[i].second - static_cast<uint32_t>(count);
            break;
          }
          count -= length;
        }
        break;
      }
    }
    if (at == offset) break;  // nothing to go on with
    offset = at;
    st.idat_left = left;
  }
  out_copy_end(doc, &copy);
  doc_free(doc, block);
  return offset;
}

void png_source_init(PdfDoc* doc, ImageSource* src) {
  PdfImage* img = src->image;
  ImageReaderState& st = img->reader;
  st.row = 0;
  st.block_done = 0;
  if (img->passthrough) {
    src->buffer = static_cast<unsigned char*>(doc_alloc(doc, kCopyBuffer));
    src->buffer_size = src->buffer ? kCopyBuffer : 0;
    st.idat_left = static_cast<uint32_t>(st.data_length);
    fseek(img->file, idat_copy_blocks(doc, img, st.data_offset), SEEK_SET);
  } else if (st.pixel_alpha) {
    // Rows of colour without their alpha bytes.
    size_t n = static_cast<size_t>(img->width) * static_cast<size_t>(img->components);
    src->buffer = static_cast<unsigned char*>(doc_alloc(doc, n ? n : 1));
    src->buffer_size = src->buffer ? n : 0;
  }
}

int png_source_read_error(PdfDoc* doc, ImageSource* src) {
  error_report(doc, 2, "%s", src->image->name ? src->image->name : "");
  src->image->source_failed = 1;
  src->image->reader.block_done = 1;
  return 0;
}

int png_source_fill(PdfDoc* doc, ImageSource* src) {
  PdfImage* img = src->image;
  ImageReaderState& st = img->reader;
  if (!img->passthrough) {
    if (st.row >= static_cast<uint32_t>(img->height) || !st.rows) return 0;
    if (st.pixel_alpha) {
      if (!src->buffer) return 0;
      const size_t comps = static_cast<size_t>(img->components);
      const unsigned char* in = st.rows[st.row++];
      unsigned char* out = src->buffer;
      for (size_t x = 0; x < src->buffer_size; x += comps, in += comps + 1)
        for (size_t c = 0; c < comps; ++c) *out++ = in[c];
      src->next = src->buffer;
      src->available = src->buffer_size;
      return 1;
    }
    src->next = st.rows[st.row++];
    src->available = st.row_size;
    return 1;
  }
  if (st.block_done || !src->buffer) return 0;
  size_t n = 0;
  while (n < src->buffer_size) {
    if (st.idat_left == 0) {
      // Chunk used up: skip its CRC and look at the next chunk.
      unsigned char head[12];
      if (fread(head, 1, 12, img->file) != 12) return png_source_read_error(doc, src);
      uint32_t len = be32(head + 4);
      if (memcmp(head + 8, "IDAT", 4) != 0) {
        st.block_done = 1;
        break;
      }
      if (len > 0x7FFFFFFFu) return png_source_read_error(doc, src);
      st.idat_left = len;
      continue;
    }
    size_t take = src->buffer_size - n;
    if (take > st.idat_left) take = st.idat_left;
    if (fread(src->buffer + n, 1, take, img->file) != take) return png_source_read_error(doc, src);
    n += take;
    st.idat_left -= static_cast<uint32_t>(take);
  }
  if (n == 0) return 0;
  src->next = src->buffer;
  src->available = n;
  return 1;
}

void png_source_terminate(PdfDoc* doc, ImageSource* src) {
  if (src->buffer) doc_free(doc, src->buffer);
  src->buffer = nullptr;
  src->buffer_size = 0;
}

// Releases what the reader holds: files, raster, libpng structures.
void png_reader_cleanup(PdfDoc* doc, PdfImage* img, FILE* other) {
  ImageReaderState& st = img->reader;
  if (img->file) fclose(img->file);
  img->file = nullptr;
  if (other) fclose(other);
  if (st.rows) doc_free(doc, st.rows);
  st.rows = nullptr;
  if (st.raster) doc_free(doc, st.raster);
  st.raster = nullptr;
  png_structp png = static_cast<png_structp>(st.png);
  png_infop info = static_cast<png_infop>(st.png_info);
  if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  st.png = nullptr;
  st.png_info = nullptr;
  img->palette = nullptr;
}

// Replaces the decoded palette indices (one byte each) by pairs of index
// and that entry's alpha.
bool palette_alpha_add(PdfDoc* doc, PdfImage* img, png_uint_32 width, png_uint_32 height) {
  ImageReaderState& st = img->reader;
  const size_t row = static_cast<size_t>(width) * 2;
  if (st.row_size < width || row > kMaxDecoded / height) return false;
  auto* raster = static_cast<unsigned char*>(doc_alloc(doc, row * height));
  if (!raster) return false;
  for (png_uint_32 y = 0; y < height; ++y) {
    const unsigned char* in = st.rows[y];
    unsigned char* out = raster + y * row;
    for (png_uint_32 x = 0; x < width; ++x) {
      *out++ = in[x];
      *out++ = st.palette_alpha[in[x]];
    }
    st.rows[y] = raster + y * row;
  }
  doc_free(doc, st.raster);
  st.raster = raster;
  st.raster_size = row * height;
  st.row_size = row;
  return true;
}

}  // namespace

int png_image_read(PdfDoc* doc, int image, const char* filename, const char* option, int number) {
  PdfImage* img = image_slot_any(doc, image);
  ImageReaderState* st = &img->reader;
  FILE* volatile second = nullptr;

  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, doc, png_error_jump, png_warning_ignore, doc,
                                             png_doc_alloc, png_doc_free);
  if (!png) {
    error_report(doc, PDF_ERR_MEMORY, "PNG reader: out of memory");
    return -1;
  }
  st->png = png;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_reader_cleanup(doc, img, nullptr);
    error_report(doc, PDF_ERR_MEMORY, "PNG reader: out of memory");
    return -1;
  }
  st->png_info = info;
  if (setjmp(png_jmpbuf(png))) {
    png_reader_cleanup(doc, img, second);
    return -1;
  }

  img->file = fopen(filename, "rb");
  if (!img->file) {
    png_reader_cleanup(doc, img, nullptr);
    return -1;
  }
  unsigned char sig[8];
  if (fread(sig, 1, 8, img->file) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    png_reader_cleanup(doc, img, nullptr);
    return -1;
  }
  png_init_io(png, img->file);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &color_type, &interlace, nullptr, nullptr);
  img->width = static_cast<float>(width);
  img->height = static_cast<float>(height);
  if (depth == 16) {
    png_set_strip_16(png);
    depth = 8;
  }
  img->bits = depth;

  switch (color_type) {
    case PNG_COLOR_TYPE_PALETTE: {
      png_colorp plte = nullptr;
      int count = 0;
      if (!png_get_PLTE(png, info, &plte, &count) || count < 1) {
        png_reader_cleanup(doc, img, nullptr);
        return -1;
      }
      // png_color is three bytes R, G, B: the palette as the writer wants it.
      img->palette = reinterpret_cast<const unsigned char*>(plte);
      img->palette_size = count;
      img->color = COLOR_INDEXED;
      img->components = 1;
      break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      st->pixel_alpha = 1;
      [[fallthrough]];
    case PNG_COLOR_TYPE_GRAY:
      // The samples keep their full range: an sBIT chunk only says how many
      // bits were significant, and shifting them down would darken the page.
      img->color = COLOR_DEVICE_GRAY;
      img->components = 1;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      st->pixel_alpha = 1;
      [[fallthrough]];
    case PNG_COLOR_TYPE_RGB:
      img->color = COLOR_DEVICE_RGB;
      img->components = 3;
      break;
    default:
      png_reader_cleanup(doc, img, nullptr);
      return -1;
  }

  if (!image_option_apply(doc, image, option, number, OPTION_MASK | OPTION_MASKED | OPTION_IGNOREMASK | OPTION_COLORIZE,
                          filename, 0)) {
    png_reader_cleanup(doc, img, nullptr);
    return -1;
  }

  png_set_interlace_handling(png);

  png_uint_32 xres = 0, yres = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xres, &yres, &unit)) {
    if (unit == PNG_RESOLUTION_METER) {
      img->resx = static_cast<float>(xres * 0.0254);
      img->resy = static_cast<float>(yres * 0.0254);
    } else {
      float aspect = xres ? static_cast<float>(yres) / static_cast<float>(xres) : 0.0f;
      if (aspect != 0.0f) {
        img->resy = -aspect;
        img->resx = -1.0f;
      } else {
        img->resx = img->resy = 0;
      }
    }
  }

  png_bytep trans_alpha = nullptr;
  int num_trans = 0;
  png_color_16p trans_color = nullptr;
  if (png_get_tRNS(png, info, &trans_alpha, &num_trans, &trans_color) && num_trans > 0) {
    int bit_depth = png_get_bit_depth(png, info);
    // A 16-bit key keeps the byte that survives stripping to 8 bits.
    auto key_byte = [bit_depth](png_uint_16 v) {
      return static_cast<unsigned char>(bit_depth == 16 ? v >> 8 : v & 0xFF);
    };
    if (img->color == COLOR_DEVICE_GRAY && trans_color) {
      img->has_key ^= 1;
      img->key[0] = key_byte(trans_color->gray);
    } else if (img->color == COLOR_DEVICE_RGB && trans_color) {
      img->has_key ^= 1;
      img->key[0] = key_byte(trans_color->red);
      img->key[1] = key_byte(trans_color->green);
      img->key[2] = key_byte(trans_color->blue);
    } else if (img->color == COLOR_INDEXED && trans_alpha) {
      // One fully transparent entry is a colour key; partial alpha, or more
      // than one transparent entry, needs a soft mask.
      int transparent = 0;
      bool partial = false;
      for (int i = 0; i < num_trans && i < 256; ++i) {
        if (trans_alpha[i] == 0)
          ++transparent;
        else if (trans_alpha[i] != 255)
          partial = true;
      }
      const bool ignore = option && std::strcmp(option, "ignoremask") == 0;
      if ((partial || transparent > 1) && !ignore) {
        memset(st->palette_alpha, 255, sizeof st->palette_alpha);
        for (int i = 0; i < num_trans && i < 256; ++i) st->palette_alpha[i] = trans_alpha[i];
        st->pixel_alpha = 2;
        png_set_packing(png);
        img->bits = 8;
      } else {
        for (int i = 0; i < num_trans; ++i) {
          if (trans_alpha[i] < 128) {
            img->has_key ^= 1;
            img->key[0] = static_cast<unsigned char>(i);
            break;
          }
        }
      }
    }
  }

  png_read_update_info(png, info);
  st->row_size = png_get_rowbytes(png, info);
  img->source.init = png_source_init;
  img->source.fill = png_source_fill;
  img->source.terminate = png_source_terminate;
  img->source.image = img;

  long idat_offset = 0;
  uint32_t idat_length = 0;
  // A palette with alpha is decoded, so that each pixel's alpha is known.
  second = st->pixel_alpha == 2 ? nullptr : fopen(filename, "rb");
  if (second && png_idat_locate(second, &idat_offset, &idat_length) == 0) {
    fclose(img->file);
    img->file = second;
    second = nullptr;
    st->data_offset = idat_offset;
    st->data_length = idat_length;
    img->passthrough = 1;
    img->filter = FILTER_FLATE;
    img->predictor = 15;
  } else {
    if (second) fclose(second);
    second = nullptr;
    if (st->row_size == 0 || height == 0 || st->row_size > kMaxDecoded / height) {
      png_reader_cleanup(doc, img, nullptr);
      return -1;
    }
    st->raster_size = st->row_size * height;
    st->raster = static_cast<unsigned char*>(doc_alloc(doc, st->raster_size));
    st->rows = static_cast<unsigned char**>(doc_alloc(doc, sizeof(unsigned char*) * height));
    if (!st->raster || !st->rows) {
      png_reader_cleanup(doc, img, nullptr);
      return -1;
    }
    for (png_uint_32 r = 0; r < height; ++r) st->rows[r] = st->raster + r * st->row_size;
    png_read_image(png, st->rows);
    if (st->pixel_alpha == 2 && !palette_alpha_add(doc, img, width, height)) {
      png_reader_cleanup(doc, img, nullptr);
      return -1;
    }
    // Colour is stored straight (not premultiplied), as PDF wants it.
    if (st->pixel_alpha) {
      const size_t pixel = static_cast<size_t>(img->components) + 1;
      if (st->row_size < static_cast<size_t>(width) * pixel) {
        png_reader_cleanup(doc, img, nullptr);
        return -1;
      }
      // "ignoremask" drops the file's transparency.
      const bool ignore = option && std::strcmp(option, "ignoremask") == 0;
      if (!ignore) image_alpha_attach(img, pixel, pixel - 1);
    }
  }

  img->in_use = 1;
  img->name = doc_strdup(doc, filename);
  image_write_xobject(doc, image, 1);
  png_reader_cleanup(doc, img, nullptr);
  return img->source_failed ? -1 : image;
}

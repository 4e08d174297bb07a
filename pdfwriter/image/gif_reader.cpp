// GIF reader: the first image of the file is copied as LZWDecode data. GIF
// packs its LZW codes least significant bit first, PDF most significant bit
// first, so the codes are repacked on the way without being decoded.
#include "pdfwriter/image/image_internal.h"
#include "pdfwriter/core/pdf_internal.h"

#include <cstring>

namespace {

// Room for 256 RGB triples.
constexpr size_t kPaletteBytes = 768;
// A sub-block holds at most 255 bytes. Its codes, plus fewer than 12 bits carried in in_bits and 7
// in out_bits, and the final padded byte, stay under 258 bytes.
constexpr size_t kOutBuffer = 260;  // one sub-block's codes never need more
// The clear and end codes follow from the minimum code size of 8 that gif_image_read requires: 2^8
// and 2^8 + 1.
constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kMaxCodeWidth = 12;

// Skips the sub-blocks of an extension up to its terminator. Returns 0, or
// -1 on a short read.
int skip_sub_blocks(FILE* f) {
  // Each sub-block starts with a length byte, and a length of 0 is the terminator.
  for (;;) {
    int len = getc(f);
    if (len == EOF) return -1;
    if (len == 0) return 0;
    for (int i = 0; i < len; ++i)
      if (getc(f) == EOF) return -1;
  }
}

// Runs before the first fill. Codes start at 9 bits, one more than the 8-bit minimum code size,
// and next_code starts at the end code, as it does after a clear.
void gif_source_init(PdfDoc* doc, ImageSource* src) {
  ImageReaderState& st = src->image->reader;
  src->buffer = static_cast<unsigned char*>(doc_alloc(doc, kOutBuffer));
  src->buffer_size = src->buffer ? kOutBuffer : 0;
  st.code_width = 9;
  st.next_code = kEndCode;
  st.in_bits = 0;
  st.in_count = 0;
  st.out_bits = 0;
  st.out_count = 0;
  st.table_full = 0;
  st.block_done = 0;
}

// The data end with a read error: reported, and the open then fails.
int gif_source_fail(PdfDoc* doc, ImageSource* src) {
  error_report(doc, 2, "%s", src->image->name ? src->image->name : "");
  // source_failed makes gif_image_read return -1 after the write. block_done makes every later
  // fill return 0.
  src->image->source_failed = 1;
  src->image->reader.block_done = 1;
  return 0;
}

int gif_source_fill(PdfDoc* doc, ImageSource* src) {
  PdfImage* img = src->image;
  ImageReaderState& st = img->reader;
  // Nothing more comes after the terminator, after the end code, after a failure, or when there is
  // no buffer.
  if (st.block_done || !src->buffer) return 0;
  unsigned char* out = src->buffer;
  size_t produced = 0;
  // Pads the last partial byte with zero bits at the low end, so three pending bits 101 become
  // 10100000.
  auto flush_pending = [&]() {
    if (st.out_count > 0) {
      out[produced++] = static_cast<unsigned char>((st.out_bits << (8 - st.out_count)) & 0xFF);
      st.out_bits = 0;
      st.out_count = 0;
    }
  };
  // Hands the buffer to the consumer. A result of 0 means the data are over.
  auto deliver = [&]() {
    src->next = out;
    src->available = produced;
    return produced > 0 ? 1 : 0;
  };

  unsigned char block[255];
  for (;;) {
    int len = getc(img->file);
    // Reaching end of file before the terminator sub-block counts as a read error.
    if (len == EOF) return gif_source_fail(doc, src);
    if (len == 0) {
      st.block_done = 1;
      flush_pending();
      return deliver();
    }
    if (fread(block, 1, static_cast<size_t>(len), img->file) != static_cast<size_t>(len))
      return gif_source_fail(doc, src);

    for (int i = 0; i < len; ++i) {
      // GIF bits arrive least significant first, so each new byte goes above the bits still held.
      // in_count stays below code_width + 8, at most 20 bits.
      st.in_bits |= static_cast<uint32_t>(block[i]) << st.in_count;
      st.in_count += 8;
      while (st.in_count >= st.code_width) {
        int width = st.code_width;
        int code = static_cast<int>(st.in_bits & ((1u << width) - 1));
        st.in_bits >>= width;
        st.in_count -= width;
        // Once 12-bit codes have filled the table, only a clear or an end code may follow. Any
        // other code fails the data.
        if (st.table_full && code != kClearCode && code != kEndCode) return gif_source_fail(doc, src);
        // Append the code most significant bit first.
        st.out_bits = (st.out_bits << width) | static_cast<uint32_t>(code);
        st.out_count += width;
        while (st.out_count >= 8) {
          out[produced++] = static_cast<unsigned char>((st.out_bits >> (st.out_count - 8)) & 0xFF);
          st.out_count -= 8;
          // Keeps only the bits not yet sent, so out_bits never holds more than 7 plus 12 bits.
          st.out_bits &= (1u << st.out_count) - 1;
        }
        // Counts the table entry each code stands for. A clear code then resets the count to the
        // end code.
        st.next_code++;
        if (code == kClearCode) {
          st.code_width = 9;
          st.next_code = kEndCode;
          st.table_full = 0;
        } else if (code == kEndCode) {
          // Whatever follows the end code is not image data.
          flush_pending();
          st.block_done = 1;
          return deliver();
        }
        // The width grows when the count reaches the next power of two: at 512 it goes from 9 to
        // 10 bits. At 12 bits table_full is set instead.
        if (st.next_code == (1 << st.code_width)) {
          if (st.code_width < kMaxCodeWidth)
            st.code_width++;
          else
            st.table_full = 1;
        }
      }
    }
    // A sub-block that completed no output byte reads on into the next one.
    if (produced > 0) return deliver();
  }
}

void gif_source_terminate(PdfDoc* doc, ImageSource* src) {
  if (src->buffer) doc_free(doc, src->buffer);
  src->buffer = nullptr;
  src->buffer_size = 0;
}

}  // namespace

int gif_image_read(PdfDoc* doc, int image, const char* filename, const char* option, int number) {
  PdfImage* img = image_slot_any(doc, image);
  // "masked" with a negative number is rejected before any option is applied.
  if (option && strcmp(option, "masked") == 0 && number < 0) {
    error_report(doc, 9, "%d %s", number, filename);
    return -1;
  }
  if (!image_option_apply(doc, image, option, number, OPTION_MASKED | OPTION_IGNOREMASK, filename, 0)) return -1;

  // When the file does not open, the function returns -1 without a report.
  FILE* f = fopen(filename, "rb");
  if (!f) return -1;
  img->file = f;
  unsigned char* palette = nullptr;
  // Undoes the open on every early exit: frees the palette, closes the file and clears both
  // fields.
  auto fail = [&]() {
    if (palette) doc_free(doc, palette);
    img->palette = nullptr;
    fclose(f);
    img->file = nullptr;
    return -1;
  };

  unsigned char header[6];
  if (fread(header, 1, 6, f) != 6 || memcmp(header, "GIF", 3) != 0 ||
      (memcmp(header + 3, "87a", 3) != 0 && memcmp(header + 3, "89a", 3) != 0))
    return fail();

  unsigned char screen[7];
  if (fread(screen, 1, 7, f) != 7) return fail();
  palette = static_cast<unsigned char*>(doc_alloc(doc, kPaletteBytes));
  if (!palette) return fail();
  // Without any colour table the indices are taken as grey levels.
  for (int i = 0; i < 256; ++i)
    palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<unsigned char>(i);
  int palette_size = 256;
  if (screen[4] & 0x80) {
    // The table size is 2 << n of the packed field: n 0 gives 2 entries and n 7 gives 256, the
    // whole 768 bytes. Entries past a shorter table keep the grey ramp.
    palette_size = 2 << (screen[4] & 7);
    size_t bytes = static_cast<size_t>(palette_size) * 3;
    if (fread(palette, 1, bytes, f) != bytes) return fail();
  }
  if (screen[6] != 0) {
    // Taken from the aspect byte as (N + 15) / 64 and stored negated, so 49 gives -1.0.
    img->resx = -(static_cast<float>(screen[6]) + 15.0f) / 64.0f;
    img->resy = -1.0f;
  }

  // Blocks up to the first image descriptor.
  for (;;) {
    int c = getc(f);
    // A trailer or end of file before any image descriptor leaves no image to read.
    if (c == EOF || c == 0x3B) return fail();
    if (c == 0x2C) break;
    // Bytes that are not block introducers are skipped one at a time.
    if (c != 0x21) continue;
    int label = getc(f);
    if (label == EOF) return fail();
    if (label == 0xF9) {
      int len = getc(f);
      if (len == EOF) return fail();
      unsigned char gce[255];
      if (len > 0 && fread(gce, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len)) {
        error_report(doc, 2, "%s", filename);
        return fail();
      }
      // When the transparency flag (bit 0 of the packed byte) is set, gce[3] is the transparent
      // colour index, and it is kept in key[0].
      if (len >= 4 && (gce[0] & 1)) {
        img->has_key ^= 1;
        img->key[0] = gce[3];
      }
      // A zero length was the terminator itself, so no sub-blocks are left to skip.
      if (len == 0) continue;
    }
    if (skip_sub_blocks(f) != 0) {
      error_report(doc, 2, "%s", filename);
      return fail();
    }
  }

  unsigned char desc[9];
  if (fread(desc, 1, 9, f) != 9) return fail();
  // Width and height are little-endian 16-bit fields that follow the left and top positions.
  int width = desc[4] | (desc[5] << 8);
  int height = desc[6] | (desc[7] << 8);
  int flags = desc[8];
  if (width == 0 || height == 0) return fail();
  if (flags & 0x40) return fail();  // interlaced
  // A local colour table replaces the global one in the same palette buffer.
  if (flags & 0x80) {
    palette_size = 2 << (flags & 7);
    size_t bytes = static_cast<size_t>(palette_size) * 3;
    if (fread(palette, 1, bytes, f) != bytes) return fail();
  }
  int min_code_size = getc(f);
  // Only a minimum code size of 8 passes, which matches the fixed clear and end codes and the
  // 8-bit indices.
  if (min_code_size != 8) return fail();

  img->color = COLOR_INDEXED;
  img->components = 1;
  img->bits = 8;
  img->width = static_cast<float>(width);
  img->height = static_cast<float>(height);
  img->palette = palette;
  img->palette_size = palette_size;
  img->in_use = 1;
  img->name = doc_strdup(doc, filename);
  // The codes go out undecoded. EarlyChange 0 tells PDF readers to widen codes one code later, as
  // GIF does.
  img->filter = FILTER_LZW;
  img->passthrough = 1;
  snprintf(img->decode_parms, sizeof img->decode_parms, "%s", "/EarlyChange 0");
  img->source.init = gif_source_init;
  img->source.fill = gif_source_fill;
  img->source.terminate = gif_source_terminate;
  img->source.image = img;
  // The file stays open during the write, because gif_source_fill reads the sub-blocks from
  // img->file.
  image_write_xobject(doc, image, 1);

  fclose(f);
  img->file = nullptr;
  // The palette is freed only after the write, so nothing may use it past this point.
  doc_free(doc, palette);
  img->palette = nullptr;
  // If gif_source_fail ran during the write, source_failed turns the result into -1. Otherwise the
  // image handle is returned.
  return img->source_failed ? -1 : image;
}

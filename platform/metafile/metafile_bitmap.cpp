// Device-independent bitmaps inside metafiles, decoded into cairo surfaces.
#include "platform/metafile/metafile_private.h"

#include <algorithm>

namespace metafile_detail {
namespace {

// Bitmaps larger than this many pixels are not decoded.
constexpr int64_t max_pixels = int64_t(1) << 26;

// The 16 colours of the standard palette, for colour tables of palette indices.
constexpr uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                              0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Splits a channel bit mask into the position of its lowest set bit and the largest value its
// field can hold, so get() can stretch a field of any width to 0..255. Example: mask 0x7C00 gives
// shift 10 and max 31; a field value of 16 becomes 16 * 255 / 31 = 131.
struct Mask {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Mask(uint32_t m = 0) : mask(m) {
    // A zero mask leaves max at 0, so get() yields 0 for that channel; without this return the
    // shift loop below would never find a set bit.
    if (m == 0) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  uint32_t get(uint32_t v) const { return max ? ((v & mask) >> shift) * 255 / max : 0; }
};

// Decodes RLE8 / RLE4 data into palette indices, bottom row first.
void decode_rle(Bytes bits, bool rle4, int width, int height, std::vector<uint8_t>& out) {
  // Every pixel starts as palette index 0, so pixels that the stream skips (by delta jumps, short
  // lines or an early end) show the first palette colour.
  out.assign(static_cast<std::size_t>(width) * height, 0);
  int x = 0, y = 0;
  std::size_t i = 0;
  // Writes beyond the width or height are dropped, but x still advances, so oversized runs and
  // deltas cannot write outside the buffer.
  auto put = [&](uint8_t v) {
    if (x < width && y < height) out[static_cast<std::size_t>(y) * width + x] = v;
    ++x;
  };
  // Each step reads a two-byte pair; decoding stops when fewer than two bytes remain or when every
  // row has been filled.
  while (i + 1 < bits.n && y < height) {
    const uint8_t count = bits.p[i], value = bits.p[i + 1];
    i += 2;
    if (count > 0) {
      // Encoded run: in 4-bit mode the value byte holds two indices, used alternately with the
      // high nibble first. Example: count 3 and value 0x5A give 5, A, 5.
      for (int k = 0; k < count && x < width; ++k) put(rle4 ? (k % 2 ? value & 0xF : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (i + 1 >= bits.n) break;
      x += bits.p[i];
      y += bits.p[i + 1];
      i += 2;
    } else {  // absolute run of `value` indices, padded to a word
      // In 4-bit mode two indices share a byte, so a run of 5 indices takes (5 + 1) / 2 = 3 bytes.
      const std::size_t bytes = rle4 ? (value + 1u) / 2 : value;
      // An absolute run cut short by the end of the data ends decoding; the rows already written
      // stay.
      if (!bits.has(i, bytes)) break;
      for (int k = 0; k < value; ++k)
        put(rle4 ? (k % 2 ? bits.p[i + k / 2] & 0xF : bits.p[i + k / 2] >> 4) : bits.p[i + k]);
      // Absolute runs are padded to an even byte count, so 3 bytes of data advance i by 4.
      i += (bytes + 1) & ~std::size_t(1);
    }
  }
}

}  // namespace

SurfacePtr dib_decode(Bytes info, Bytes bits, bool palette_indices) {
  // The header size picks the layout: a 12-byte header with 16-bit sizes and 3-byte colour
  // entries, or a header of 40 bytes or more with signed 32-bit sizes, 4-byte entries and
  // compression and colour-count fields.
  const uint32_t header = info.u32(0);
  int64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = 0, used = 0;
  std::size_t entry = 4;
  if (header == 12 && info.has(0, 12)) {
    width = info.u16(4);
    height = info.u16(6);
    bpp = info.u16(10);
    entry = 3;
  } else if (header >= 40 && info.has(0, header)) {
    width = info.i32(4);
    height = info.i32(8);
    bpp = info.u16(14);
    compression = info.u32(16);
    used = info.u32(32);
  } else {
    return nullptr;
  }
  // A negative height means the rows are stored top row first; a positive one means bottom row
  // first.
  const bool top_down = height < 0;
  height = height < 0 ? -height : height;
  // Both sides are at most 65535, so the 64-bit product cannot overflow before it is compared with
  // max_pixels.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || width * height > max_pixels) return nullptr;
  if (compression == 6) compression = 3;  // alpha bit fields: the colour masks are what we use
  const bool rle = compression == 1 || compression == 2;
  // Only these pairings are decoded: uncompressed at any depth, bit fields at 16 or 32 bpp, 8-bit
  // RLE at 8 bpp and 4-bit RLE at 4 bpp.
  if (!(compression == 0 || (compression == 3 && (bpp == 16 || bpp == 32)) || (compression == 1 && bpp == 8) ||
        (compression == 2 && bpp == 4)))
    return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  // RLE data is decoded only for bottom-up bitmaps.
  if (rle && top_down) return nullptr;

  // Colour masks and colour table.
  uint64_t table = header;
  // These default masks (5-5-5 for 16 bpp, 8-8-8 for 32 bpp) are used when the data carries no
  // masks of its own.
  Mask red(bpp == 16 ? 0x7C00 : 0xFF0000), green(bpp == 16 ? 0x3E0 : 0xFF00), blue(bpp == 16 ? 0x1F : 0xFF);
  if (compression == 3) {
    // A header of at least 52 bytes holds the three masks itself at offset 40; a shorter one is
    // followed by them, which moves the colour table 12 bytes further on.
    const uint64_t at = header >= 52 ? 40 : header;
    if (!info.has(at, 12)) return nullptr;
    red = Mask(info.u32(at));
    green = Mask(info.u32(at + 4));
    blue = Mask(info.u32(at + 8));
    if (header < 52) table += 12;
  }
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  if (bpp <= 8) {
    const uint32_t full = 1u << bpp;
    // The entry count comes from the header when it is nonzero and below 2^bpp. The palette always
    // has all 2^bpp slots, so any pixel index is in range; slots without an entry stay black.
    const uint32_t n = used > 0 && used < full ? used : full;
    palette.assign(full, 0);
    // With palette indices each entry is a 2-byte index instead of a colour.
    const std::size_t size = palette_indices ? 2 : entry;
    for (uint32_t i = 0; i < n && info.has(table + uint64_t(i) * size, size); ++i) {
      const uint64_t at = table + uint64_t(i) * size;
      if (palette_indices) {
        const uint16_t index = info.u16(at);
        // Indices below 16 take a colour from the vga table; any other index becomes a grey whose
        // level is its low byte, repeated in all three bytes.
        const uint32_t bgr = index < 16 ? vga[index] : (index & 0xFF) * 0x010101u;
        // Swaps the low and high bytes to put the colour into the palette's 0x00RRGGBB order.
        palette[i] = (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
      } else {
        // Each stored entry holds blue, green and red at offsets 0, 1 and 2.
        palette[i] = uint32_t(info.u8(at + 2)) << 16 | uint32_t(info.u8(at + 1)) << 8 | info.u8(at);
      }
    }
  }

  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  SurfacePtr surface(s, cairo_surface_destroy);
  // The surface is flushed before its pixels are written directly and marked dirty at the end, as
  // cairo requires for direct access.
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  const int out_stride = cairo_image_surface_get_stride(s);
  auto row_out = [&](int64_t stored_row) {
    // Turns a stored row number into an output row: in a bottom-up bitmap of height 10, stored row
    // 0 lands on output row 9.
    const int64_t y = top_down ? stored_row : height - 1 - stored_row;
    return reinterpret_cast<uint32_t*>(data + y * out_stride);
  };
  // Setting every byte to 0xFF gives opaque white, so rows missing from truncated pixel data stay
  // white.
  std::fill(data, data + out_stride * height, 0xFF);  // white until decoded

  if (rle) {
    std::vector<uint8_t> indices;
    decode_rle(bits, compression == 2, static_cast<int>(width), static_cast<int>(height), indices);
    for (int64_t r = 0; r < height; ++r) {
      uint32_t* out = row_out(r);
      // The palette has 16 or 256 slots here, matching the 4 or 8 bpp that RLE allows; the modulo
      // keeps every index within it.
      for (int64_t x = 0; x < width; ++x) out[x] = 0xFF000000u | palette[indices[r * width + x] % palette.size()];
    }
  } else {
    // Rows are padded to whole 32-bit words. Example: width 3 at 24 bpp is 72 bits, so (72 + 31) /
    // 32 * 4 = 12 bytes per row.
    const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
    // Decoding stops at the first row that is not fully present.
    for (int64_t r = 0; r < height && bits.has(r * stride, stride); ++r) {
      const uint8_t* in = bits.p + r * stride;
      uint32_t* out = row_out(r);
      for (int64_t x = 0; x < width; ++x) {
        uint32_t rgb = 0;
        switch (bpp) {
          case 1:
            // In 1-bpp data the leftmost pixel is the most significant bit of each byte.
            rgb = palette[in[x >> 3] >> (7 - (x & 7)) & 1];
            break;
          case 4:
            // In 4-bpp data even columns use the high nibble and odd columns the low one.
            rgb = palette[(x & 1) ? in[x >> 1] & 0xF : in[x >> 1] >> 4];
            break;
          case 8:
            rgb = palette[in[x]];
            break;
          case 16: {
            const uint32_t v = in[2 * x] | uint32_t(in[2 * x + 1]) << 8;
            rgb = red.get(v) << 16 | green.get(v) << 8 | blue.get(v);
            break;
          }
          case 24:
            rgb = uint32_t(in[3 * x + 2]) << 16 | uint32_t(in[3 * x + 1]) << 8 | in[3 * x];
            break;
          // Only 32 bpp reaches this case, since other depths were rejected above.
          default: {
            const uint32_t v = in[4 * x] | uint32_t(in[4 * x + 1]) << 8 | uint32_t(in[4 * x + 2]) << 16 |
                               uint32_t(in[4 * x + 3]) << 24;
            rgb = red.get(v) << 16 | green.get(v) << 8 | blue.get(v);
            break;
          }
        }
        // Alpha is always 255, so the premultiplied ARGB32 format needs no scaling of the colour
        // channels.
        out[x] = 0xFF000000u | rgb;
      }
    }
  }
  cairo_surface_mark_dirty(s);
  return surface;
}

// Handles a header, its colour table and its pixel data stored in one block: it works out where
// the pixel data starts and hands the two parts to dib_decode.
SurfacePtr dib_decode_packed(Bytes dib, bool palette_indices) {
  const uint32_t header = dib.u32(0);
  if (header != 12 && header < 40) return nullptr;
  uint64_t table_size = 0;
  const uint32_t bpp = header == 12 ? dib.u16(10) : dib.u16(14);
  const uint32_t compression = header == 12 ? 0 : dib.u32(16);
  const uint32_t used = header == 12 ? 0 : dib.u32(32);
  const uint64_t entry = palette_indices ? 2 : header == 12 ? 3 : 4;
  // Example: 8 bpp with a colour count of 0 gives a table of 256 * 4 = 1024 bytes.
  if (bpp <= 8 && bpp > 0) table_size = (used > 0 && used < (1u << bpp) ? used : (1u << bpp)) * entry;
  // Bit-field masks that follow a short header sit before the pixel data, so their 12 bytes count
  // here too.
  if ((compression == 3 || compression == 6) && header < 52) table_size += 12;
  const uint64_t bits_at = uint64_t(header) + table_size;
  // The header and table must be fully present; the pixel data is everything after them.
  if (!dib.has(0, bits_at)) return nullptr;
  return dib_decode(dib.sub(0, bits_at), dib.from(bits_at), palette_indices);
}

}  // namespace metafile_detail

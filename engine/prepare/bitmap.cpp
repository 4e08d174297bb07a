// Packed device-independent bitmaps: loading and saving BMP files.
#include "engine/prepare/bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// A BMP file is a 14-byte file header ("BM", total size at offset 2, pixel offset at offset 10)
// followed by the DIB header. A 12-byte core header has 16-bit fields and 3-byte colour entries; a
// header of 40 bytes or more has 32-bit fields and 4-byte entries.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kCoreHeaderSize = 12;
constexpr size_t kInfoHeaderSize = 40;
// On load each side may be at most 1 << 20 = 1048576 pixels; bitmap_create_rgb keeps its own limit
// of 32767.
constexpr int kMaxSide = 1 << 20;
// Largest pixel data accepted (bytes).
constexpr uint64_t kMaxPixelBytes = 1ull << 31;

// These are the only two compression values accepted, and bit fields only at 16 or 32 bits per
// pixel.
enum : uint32_t { kCompressionNone = 0, kCompressionBitFields = 3 };

// BMP fields are little-endian; put16 keeps only the low 16 bits of v.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The size is checked before anything is read: the pixel limit plus 65536 bytes for the headers
// and the colour table.
bool file_read_all(const std::string& path, std::vector<uint8_t>* data) {
  File file(fopen(path.c_str(), "rb"), fclose);
  if (!file) return false;
  if (fseek(file.get(), 0, SEEK_END) != 0) return false;
  long size = ftell(file.get());
  if (size < 0 || static_cast<uint64_t>(size) > kMaxPixelBytes + 65536) return false;
  if (fseek(file.get(), 0, SEEK_SET) != 0) return false;
  data->resize(static_cast<size_t>(size));
  return fread(data->data(), 1, data->size(), file.get()) == data->size();
}

// Core-header entries are blue, green, red; other entries add a fourth, reserved byte.
size_t entry_size(const Bitmap& bitmap) { return bitmap.header_size == kCoreHeaderSize ? 3 : 4; }

// Bytes of bit-field masks that follow a 40-byte header.
size_t mask_bytes(const Bitmap& bitmap, uint32_t compression) {
  // These are the three 32-bit masks of a bit-fields bitmap. They are counted in table_size, so
  // pixel data always starts at header_size + table_size.
  return (bitmap.header_size == kInfoHeaderSize && compression == kCompressionBitFields) ? 12 : 0;
}

}  // namespace

// Rows are padded to whole 4-byte words. Width 3 at 1 bit gives (3 + 31) / 32 * 4 = 4 bytes; width
// 100 at 24 bits gives (2400 + 31) / 32 * 4 = 300.
size_t bitmap_row_bytes(int width, int bits_per_pixel) {
  return ((static_cast<size_t>(bits_per_pixel) * static_cast<size_t>(width)) + 31) / 32 * 4;
}

// Keeps the DIB header, the colour table and the pixel rows in packed, without the file header. On
// any failure bitmap is left default-constructed and false is returned.
bool bitmap_load(Bitmap* bitmap, const std::string& path) {
  *bitmap = Bitmap();
  std::vector<uint8_t> file;
  if (!file_read_all(path, &file)) return false;
  // The file must hold the file header plus the 4-byte header-size field.
  if (file.size() < kFileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') return false;
  const uint8_t* dib = file.data() + kFileHeaderSize;
  const size_t dib_size = file.size() - kFileHeaderSize;
  const uint32_t header_size = get32(dib);
  // The header must be exactly 12 bytes, or 40 or more and inside the file. A longer header is
  // copied whole into packed.
  if (header_size != kCoreHeaderSize && (header_size < kInfoHeaderSize || header_size > dib_size)) return false;
  if (header_size > dib_size) return false;

  Bitmap b;
  b.header_size = header_size;
  int64_t width, height;
  int planes, bits;
  uint32_t compression = kCompressionNone, colours_used = 0;
  if (header_size == kCoreHeaderSize) {
    width = get16(dib + 4);
    height = get16(dib + 6);
    planes = get16(dib + 8);
    bits = get16(dib + 10);
  } else {
    // Read as signed, so a negative height (top-down rows) stays negative and is refused below.
    width = static_cast<int32_t>(get32(dib + 4));
    height = static_cast<int32_t>(get32(dib + 8));
    planes = get16(dib + 12);
    bits = get16(dib + 14);
    compression = get32(dib + 16);
    colours_used = get32(dib + 32);
  }
  // Bottom-up rows only; no run-length or embedded JPEG/PNG data.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || planes != 1) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (compression != kCompressionNone && !(compression == kCompressionBitFields && (bits == 16 || bits == 32)))
    return false;
  b.width = static_cast<int>(width);
  b.height = static_cast<int>(height);
  b.bits_per_pixel = bits;
  b.row_bytes = bitmap_row_bytes(b.width, bits);

  uint64_t entries = 0;
  if (bits <= 8) {
    // A colours_used of 0 means the full 2^bits entries. For example, 8 bits with 0 gives 256
    // entries of 4 bytes, 1024 bytes. More entries than 2^bits are refused.
    entries = colours_used ? colours_used : (1u << bits);
    if (entries > (1u << bits)) return false;
  }
  b.table_size = static_cast<size_t>(entries) * entry_size(b) + mask_bytes(b, compression);
  // Example: 100 × 50 at 24 bits gives 300 × 50 = 15000 bytes.
  const uint64_t pixel_bytes = static_cast<uint64_t>(b.row_bytes) * static_cast<uint64_t>(b.height);
  if (pixel_bytes > kMaxPixelBytes) return false;
  if (header_size + b.table_size > dib_size) return false;

  // The pixel rows start where the file header says, when that is inside
  // the file and past the colour table; else right after the colour table.
  uint64_t pixels_at = get32(file.data() + 10);
  // Example: a 40-byte header with 256 colours gives 14 + 40 + 1024 = 1078.
  const uint64_t packed_pixels_at = kFileHeaderSize + header_size + b.table_size;
  // An offset that points before the table's end, or that leaves too few pixel bytes, is replaced
  // by the packed position. Only when that position also runs past the end does the load fail.
  if (pixels_at < packed_pixels_at || pixels_at + pixel_bytes > file.size()) pixels_at = packed_pixels_at;
  if (pixels_at + pixel_bytes > file.size()) return false;

  // packed ends with exactly pixel_bytes of rows, the layout that bitmap_pixels and bitmap_save
  // expect.
  b.packed.reserve(header_size + b.table_size + static_cast<size_t>(pixel_bytes));
  b.packed.assign(dib, dib + header_size + b.table_size);
  b.packed.insert(b.packed.end(), file.begin() + static_cast<std::ptrdiff_t>(pixels_at),
                  file.begin() + static_cast<std::ptrdiff_t>(pixels_at + pixel_bytes));
  // The resolution stays as the file has it (none stays none): a page that
  // is cleaned and converted back keeps its size.
  if (header_size >= kInfoHeaderSize) put32(b.packed.data() + 20, static_cast<uint32_t>(pixel_bytes));
  b.file_name = path;
  *bitmap = std::move(b);
  return true;
}

// Core-header bitmaps are refused. The pixel offset is written as file header + DIB header +
// table, which matches the layout of packed.
bool bitmap_save(const Bitmap& bitmap, const std::string& path) {
  if (bitmap.header_size < kInfoHeaderSize || bitmap.packed.size() < bitmap.header_size + bitmap.table_size)
    return false;
  const uint64_t total = kFileHeaderSize + bitmap.packed.size();
  // The file header's size field has only 32 bits.
  if (total > std::numeric_limits<uint32_t>::max()) return false;
  uint8_t header[kFileHeaderSize] = {'B', 'M'};
  put32(header + 2, static_cast<uint32_t>(total));
  put32(header + 10, static_cast<uint32_t>(kFileHeaderSize + bitmap.header_size + bitmap.table_size));
  File file(fopen(path.c_str(), "wb"), fclose);
  if (!file) return false;
  bool ok = fwrite(header, 1, sizeof header, file.get()) == sizeof header;
  // The rest in blocks, as a device would take it.
  constexpr size_t kBlock = 32768;
  for (size_t at = 0; ok && at < bitmap.packed.size(); at += kBlock) {
    size_t n = std::min(kBlock, bitmap.packed.size() - at);
    ok = fwrite(bitmap.packed.data() + at, 1, n, file.get()) == n;
  }
  // fclose's result counts as well, since buffered data can fail to be written there. A partly
  // written file is removed.
  ok = (fclose(file.release()) == 0) && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

// Makes a zero-filled, uncompressed, bottom-up bitmap with a 40-byte header. It has no colour
// table, so table_size stays 0.
bool bitmap_create_rgb(Bitmap* bitmap, int width, int height, int bits_per_pixel) {
  *bitmap = Bitmap();
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return false;
  if (bits_per_pixel != 24 && bits_per_pixel != 32) return false;
  Bitmap b;
  b.width = width;
  b.height = height;
  b.bits_per_pixel = bits_per_pixel;
  b.row_bytes = bitmap_row_bytes(width, bits_per_pixel);
  b.header_size = kInfoHeaderSize;
  const size_t pixel_bytes = b.row_bytes * static_cast<size_t>(height);
  if (pixel_bytes > kMaxPixelBytes) return false;
  b.packed.assign(kInfoHeaderSize + pixel_bytes, 0);
  uint8_t* h = b.packed.data();
  put32(h, kInfoHeaderSize);
  put32(h + 4, static_cast<uint32_t>(width));
  put32(h + 8, static_cast<uint32_t>(height));
  put16(h + 12, 1);
  put16(h + 14, static_cast<uint32_t>(bits_per_pixel));
  put32(h + 16, kCompressionNone);
  put32(h + 20, static_cast<uint32_t>(pixel_bytes));
  put32(h + 24, kScreenPixelsPerMetre);
  put32(h + 28, kScreenPixelsPerMetre);
  *bitmap = std::move(b);
  return true;
}

// The pointer is valid only until packed is reallocated, for example by
// bitmap_colour_table_resize.
uint8_t* bitmap_pixels(Bitmap& bitmap) { return bitmap.packed.data() + bitmap.header_size + bitmap.table_size; }

// Returns 0 above 8 bits or for an empty bitmap. Otherwise it returns the number of entries that
// fit in table_size.
int bitmap_colour_count(const Bitmap& bitmap) {
  if (bitmap.bits_per_pixel > 8 || bitmap.header_size == 0) return 0;
  return static_cast<int>(bitmap.table_size / entry_size(bitmap));
}

bool bitmap_colour_get(const Bitmap& bitmap, int index, uint8_t rgb[3]) {
  if (index < 0 || index >= bitmap_colour_count(bitmap)) return false;
  const uint8_t* entry = bitmap.packed.data() + bitmap.header_size + static_cast<size_t>(index) * entry_size(bitmap);
  // Entries are stored blue, green, red; rgb is in red, green, blue order.
  rgb[0] = entry[2];
  rgb[1] = entry[1];
  rgb[2] = entry[0];
  return true;
}

bool bitmap_colour_set(Bitmap& bitmap, int index, const uint8_t rgb[3]) {
  if (index < 0 || index >= bitmap_colour_count(bitmap)) return false;
  uint8_t* entry = bitmap.packed.data() + bitmap.header_size + static_cast<size_t>(index) * entry_size(bitmap);
  entry[0] = rgb[2];
  entry[1] = rgb[1];
  entry[2] = rgb[0];
  return true;
}

// Only for headers of 40 bytes or more at up to 8 bits; count must be 1 to 2^bits. Growing inserts
// zeroed entries at the table's end and shrinking drops the trailing ones. The pixel rows shift
// with packed.
bool bitmap_colour_table_resize(Bitmap& bitmap, int count) {
  if (bitmap.header_size < kInfoHeaderSize || bitmap.bits_per_pixel > 8) return false;
  if (count < 1 || count > (1 << bitmap.bits_per_pixel)) return false;
  const size_t new_size = static_cast<size_t>(count) * 4;
  const auto at = bitmap.packed.begin() + static_cast<std::ptrdiff_t>(bitmap.header_size);
  if (new_size > bitmap.table_size)
    bitmap.packed.insert(at + static_cast<std::ptrdiff_t>(bitmap.table_size), new_size - bitmap.table_size, 0);
  else
    bitmap.packed.erase(at + static_cast<std::ptrdiff_t>(new_size),
                        at + static_cast<std::ptrdiff_t>(bitmap.table_size));
  bitmap.table_size = new_size;
  // Offset 32 is the colours-used field, so a later bitmap_load reads count entries.
  put32(bitmap.packed.data() + 32, static_cast<uint32_t>(count));
  return true;
}

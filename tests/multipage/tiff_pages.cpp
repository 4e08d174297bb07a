// Multi-page TIFF fixtures.
#include "tiff_pages.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Bits per row rounded up to whole bytes. For example, 203 one-bit pixels take (203+7)/8 = 26
// bytes, and 70 eight-bit grey pixels take 70.
uint32_t row_bytes(const PageSpec& s) { return (s.width * s.bits * s.samples + 7) / 8; }

// A 32-bit integer scrambler, so that nearby inputs give unrelated outputs. It serves as a
// repeatable pseudo-random source driven by coordinates and seed.
uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

}  // namespace

// The pattern depends only on the spec, so a test can rebuild the expected pixels at any time
// instead of storing them.
std::vector<uint8_t> page_pattern(const PageSpec& s) {
  const uint32_t stride = row_bytes(s);
  std::vector<uint8_t> data(static_cast<size_t>(stride) * s.height, 0);
  for (uint32_t y = 0; y < s.height; ++y) {
    uint8_t* row = data.data() + static_cast<size_t>(y) * stride;
    // Bilevel pixels are decided per 4x3 block: every pixel sharing x/4 and y/3 gets the same hash
    // and thus the same bit, which gives fax coding runs. A block is set when h % 100 <
    // ones_percent, so about that share of bits is 1. Bits fill each byte from the MSB, and
    // padding stays 0.
    if (s.bits == 1 && s.samples == 1) {
      for (uint32_t x = 0; x < s.width; ++x) {
        // Blocks of ink, so that fax coding has runs to work with.
        uint32_t h = mix((x / 4) * 7919 + (y / 3) * 104729 + s.seed * 15485863);
        if (static_cast<int>(h % 100) < s.ones_percent) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    } else if (s.bits == 8) {
      // Sample c of pixel x is x*(3+c) + y*5 + seed*11, kept to its low byte. For example, seed 1,
      // x 2, y 1, c 0 gives 6 + 5 + 11 = 22.
      for (uint32_t x = 0; x < s.width; ++x)
        for (uint16_t c = 0; c < s.samples; ++c)
          row[x * s.samples + c] = static_cast<uint8_t>((x * (3 + c) + y * 5 + s.seed * 11) & 0xFF);
    } else if (s.bits == 16) {
      // Each 16-bit sample i in the row is i*257 + y*1031 + seed, truncated to 16 bits.
      for (uint32_t i = 0; i < s.width * s.samples; ++i) {
        uint16_t v = static_cast<uint16_t>(i * 257 + y * 1031 + s.seed);
        memcpy(row + 2 * i, &v, 2);  // native order, as libtiff hands samples over
      }
    } else {
      // Any other depth: every byte is hashed from its index, the row and the seed.
      for (uint32_t i = 0; i < stride; ++i) row[i] = static_cast<uint8_t>(mix(i + y * 977 + s.seed) & 0xFF);
    }
  }
  return data;
}

bool tiff_pages_write(const std::string& path, const std::vector<PageSpec>& pages, bool big_endian) {
  // libtiff's "wb" and "wl" modes pick big- or little-endian byte order. The loop keeps writing
  // after a failure, and ok records that one happened; the file is closed in every case once it
  // has been opened.
  TIFF* tif = TIFFOpen(path.c_str(), big_endian ? "wb" : "wl");
  if (!tif) return false;
  bool ok = true;
  for (const PageSpec& s : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The fill-order tag is written only when it differs from the default MSB-first.
    if (s.fill_order != FILLORDER_MSB2LSB) TIFFSetField(tif, TIFFTAG_FILLORDER, s.fill_order);
    if (s.alpha) {
      uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (s.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, s.predictor);
    // Group 3 options are written only for Group 3 pages.
    if (s.g3_options && s.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, s.g3_options);
    if (s.xres > 0) TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.xres);
    if (s.yres > 0) TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.yres);
    // The inch unit is added whenever either resolution is set; with both at 0, none of the three
    // tags is written.
    if (s.xres > 0 || s.yres > 0) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (s.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    // Pages are marked as pages of a multi-page file only when there is more than one.
    if (pages.size() > 1) {
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    }
    std::vector<uint8_t> data = page_pattern(s);
    const uint32_t stride = row_bytes(s);
    // Tiles are filled by copying bit by bit from the row pattern, so any depth works. Parts of a
    // tile past the right or bottom edge stay 0. For example, width 70 with 32-pixel tiles gives
    // tiles at x 0, 32 and 64, the last holding 6 pixels.
    if (s.tile) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
      const uint32_t pixel_bits = s.bits * s.samples;
      const uint32_t tile_stride = (s.tile * pixel_bits + 7) / 8;
      std::vector<uint8_t> tile(static_cast<size_t>(tile_stride) * s.tile);
      for (uint32_t ty = 0; ty < s.height; ty += s.tile) {
        for (uint32_t tx = 0; tx < s.width; tx += s.tile) {
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t y = 0; y < s.tile && ty + y < s.height; ++y) {
            for (uint32_t x = 0; x < s.tile && tx + x < s.width; ++x) {
              for (uint32_t b = 0; b < pixel_bits; ++b) {
                uint64_t from = static_cast<uint64_t>(tx + x) * pixel_bits + b;
                // 7 - from % 8 reads the bits MSB first, matching page_pattern's layout.
                int bit = (data[static_cast<size_t>(ty + y) * stride + from / 8] >> (7 - from % 8)) & 1;
                uint64_t to = static_cast<uint64_t>(x) * pixel_bits + b;
                if (bit) tile[static_cast<size_t>(y) * tile_stride + to / 8] |= static_cast<uint8_t>(0x80 >> (to % 8));
              }
            }
          }
          // tx and ty are the pixel coordinates of the tile's top-left corner.
          if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) < 0) ok = false;
        }
      }
    } else {
      // rows_per_strip 0 means one strip covering the whole height. Rows are written top to
      // bottom, in the order strip writing needs.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rows_per_strip ? s.rows_per_strip : s.height);
      for (uint32_t y = 0; y < s.height; ++y) {
        if (TIFFWriteScanline(tif, data.data() + static_cast<size_t>(y) * stride, y, 0) < 0) ok = false;
      }
    }
    // Writing the directory ends this page, so the next loop pass starts a new one.
    if (!TIFFWriteDirectory(tif)) ok = false;
  }
  TIFFClose(tif);
  return ok;
}

// Returns ok false if the file or the directory cannot be opened. Defaulted reads fill in
// libtiff's defaults. Photometric has no default and stays 0 when absent. The predictor is read
// only for LZW and Deflate and otherwise stays 1.
PageFacts tiff_page_facts(const std::string& path, int index) {
  PageFacts f;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return f;
  if (TIFFSetDirectory(tif, static_cast<tdir_t>(index))) {
    f.ok = true;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &f.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &f.fill_order);
    if (f.compression == COMPRESSION_LZW || f.compression == COMPRESSION_ADOBE_DEFLATE)
      TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &f.predictor);
    // The has_ flags record whether each tag is present; an absent value stays 0.
    f.has_xres = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f.xres) != 0;
    f.has_yres = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f.yres) != 0;
    f.tiled = TIFFIsTiled(tif) != 0;
    // For a tiled page, strips holds the tile count.
    f.strips = f.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  }
  TIFFClose(tif);
  return f;
}

// Decodes into page_pattern's layout: whole rows, top first, padded to bytes. Any read error
// empties the result, so a broken page never compares equal to partial data.
std::vector<uint8_t> tiff_page_rows(const std::string& path, int index) {
  std::vector<uint8_t> data;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return data;
  if (TIFFSetDirectory(tif, static_cast<tdir_t>(index))) {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const uint32_t pixel_bits = static_cast<uint32_t>(bits) * samples;
    const uint32_t stride = (width * pixel_bits + 7) / 8;
    data.assign(static_cast<size_t>(stride) * height, 0);
    bool ok = true;
    if (TIFFIsTiled(tif)) {
      uint32_t tw = 0, tl = 0;
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
      std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
      // The byte width of one tile row inside the tile buffer, used as its stride.
      const uint32_t tile_stride = static_cast<uint32_t>(TIFFTileRowSize(tif));
      for (uint32_t ty = 0; ok && ty < height; ty += tl) {
        for (uint32_t tx = 0; ok && tx < width; tx += tw) {
          if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) {
            ok = false;
            break;
          }
          // The reverse of the writer's tile copy: tile bits are placed at tx + x in the full row,
          // and cells past the image edge are skipped.
          for (uint32_t y = 0; y < tl && ty + y < height; ++y)
            for (uint32_t x = 0; x < tw && tx + x < width; ++x)
              for (uint32_t b = 0; b < pixel_bits; ++b) {
                uint64_t from = static_cast<uint64_t>(x) * pixel_bits + b;
                int bit = (tile[static_cast<size_t>(y) * tile_stride + from / 8] >> (7 - from % 8)) & 1;
                uint64_t to = static_cast<uint64_t>(tx + x) * pixel_bits + b;
                if (bit) data[static_cast<size_t>(ty + y) * stride + to / 8] |= static_cast<uint8_t>(0x80 >> (to % 8));
              }
        }
      }
    } else {
      for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, data.data() + static_cast<size_t>(y) * stride, y, 0) < 0) {
          ok = false;
          break;
        }
      }
    }
    if (!ok) data.clear();
  }
  TIFFClose(tif);
  return data;
}

// Returns 0 when the file cannot be opened.
int tiff_page_count(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return 0;
  int n = TIFFNumberOfDirectories(tif);
  TIFFClose(tif);
  return n;
}

std::vector<uint8_t> bilevel_ink(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height,
                                 uint16_t photometric) {
  std::vector<uint8_t> ink;
  const uint32_t stride = (width + 7) / 8;
  // Rows too short for width x height give an empty result; an empty decode from tiff_page_rows
  // lands here.
  if (rows.size() < static_cast<size_t>(stride) * height) return ink;
  ink.reserve(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      int bit = (rows[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
      // With white-is-zero, a 1 bit is ink; otherwise a 0 bit is ink. For example, 0xA0 at width 3
      // with photometric 0 gives 1, 0, 1.
      ink.push_back(static_cast<uint8_t>(photometric == PHOTOMETRIC_MINISWHITE ? bit : !bit));
    }
  return ink;
}

uint64_t tiff_directory_offset(const std::string& path, int index) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return 0;
  // 0 marks a missing directory. No directory can start at offset 0, where the file header sits.
  uint64_t offset = TIFFSetDirectory(tif, static_cast<tdir_t>(index)) ? TIFFCurrentDirOffset(tif) : 0;
  TIFFClose(tif);
  return offset;
}

// Reads the 2-byte little-endian entry count, skips that many 12-byte entries, and writes the low
// 32 bits of next_offset there, little-endian. For example, 10 entries at offset 1000 put the
// pointer at 1000 + 2 + 120 = 1122.
bool tiff_directory_link(const std::string& path, uint64_t offset, uint64_t next_offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) return false;
  uint8_t count[2];
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file.read(reinterpret_cast<char*>(count), 2)) return false;
  uint64_t at = offset + 2 + 12u * (count[0] | count[1] << 8);
  uint8_t next[4] = {static_cast<uint8_t>(next_offset), static_cast<uint8_t>(next_offset >> 8),
                     static_cast<uint8_t>(next_offset >> 16), static_cast<uint8_t>(next_offset >> 24)};
  file.seekp(static_cast<std::streamoff>(at));
  return static_cast<bool>(file.write(reinterpret_cast<char*>(next), 4));
}

// libtiff finds the directory, then the raw entries are scanned for the tag. Only a SHORT or LONG
// entry is changed: 2 or 4 bytes of value are written into the value field at bytes 8 onward. A
// missing tag or any other type returns false.
bool tiff_directory_entry_set(const std::string& path, int index, uint16_t tag, uint32_t value) {
  uint64_t offset = tiff_directory_offset(path, index);
  if (offset == 0) return false;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  uint8_t count[2];
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file.read(reinterpret_cast<char*>(count), 2)) return false;
  for (int i = 0; i < (count[0] | count[1] << 8); ++i) {
    std::streamoff at = static_cast<std::streamoff>(offset + 2 + 12u * static_cast<unsigned>(i));
    uint8_t entry[12];
    file.seekg(at);
    if (!file.read(reinterpret_cast<char*>(entry), 12)) return false;
    if ((entry[0] | entry[1] << 8) != tag) continue;
    uint16_t type = static_cast<uint16_t>(entry[2] | entry[3] << 8);
    if (type != TIFF_SHORT && type != TIFF_LONG) return false;
    for (int b = 0; b < (type == TIFF_SHORT ? 2 : 4); ++b) entry[8 + b] = static_cast<uint8_t>(value >> (8 * b));
    file.seekp(at);
    return static_cast<bool>(file.write(reinterpret_cast<char*>(entry), 12));
  }
  return false;
}

// Strip offsets and byte counts are collected through libtiff and the file is closed before the
// raw overwrite, so libtiff never holds the file while its bytes change. A page with no strips, or
// a missing directory, returns false.
bool tiff_page_damage(const std::string& path, int index, uint8_t value) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  std::vector<std::pair<uint64_t, uint64_t>> strips;
  if (TIFFSetDirectory(tif, static_cast<tdir_t>(index))) {
    for (uint32_t i = 0; i < TIFFNumberOfStrips(tif); ++i)
      strips.emplace_back(TIFFGetStrileOffset(tif, i), TIFFGetStrileByteCount(tif, i));
  }
  TIFFClose(tif);
  if (strips.empty()) return false;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  for (auto [offset, size] : strips) {
    std::string bytes(size, static_cast<char>(value));
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return static_cast<bool>(file);
}

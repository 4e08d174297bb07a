/*
 * Builds test images and reads results back. Synthetic rasters with known patterns are written as
 * TIFF, PNG, JPEG or GIF with the options a spec names, and placed one per page into a PDF through
 * the pdfwriter calls. The output is then checked by rendering pages with mutool or by listing
 * their images with pdfimages. Rasters hold 8-bit samples row by row, with channels interleaved.
 * The four image writers return false when their file cannot be opened, and the readers return a
 * default Raster when they fail.
 */
#include "tests/images/fixtures.h"

#include "pdfwriter/pdfwriter.h"

#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

// Pixels are black (0) where the checkerboard of 3-by-5 cells is odd or where x*y is a multiple of
// 7, and white (255) elsewhere. Row 0 and column 0 are all black because x*y is 0 there, and (3,1)
// is black because 1^0 is odd.
Raster raster_bilevel(int width, int height) {
  Raster r{width, height, 1, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) *r.at(x, y) = (((x / 3) ^ (y / 5)) & 1) || (x * y) % 7 == 0 ? 0 : 255;
  return r;
}

// A diagonal ramp that wraps every 256 levels: (10,2) holds 76, and (40,0) holds 280 & 255 = 24.
Raster raster_grey(int width, int height) {
  Raster r{width, height, 1, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) *r.at(x, y) = static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
  return r;
}

Raster raster_rgb(int width, int height) {
  Raster r{width, height, 3, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = r.at(x, y);
      // Red runs from 0 to 255 across the width and green runs down the height. The divisor is at
      // least 1, so a one-pixel raster gives 0 instead of dividing by zero. With width 5, x = 2
      // gives 2*255/4 = 127.
      p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      // Blue is cut to 8 bits, so it wraps back to 0 at x+y = 64.
      p[2] = static_cast<uint8_t>((x + y) * 4);
    }
  return r;
}

Raster raster_indexed(int width, int height, int colors) {
  Raster r{width, height, 1, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) *r.at(x, y) = static_cast<uint8_t>((x / 2 + y) % colors);
  return r;
}

Raster raster_noise(int width, int height, unsigned seed) {
  Raster r{width, height, 1, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (auto& v : r.pixels) {
    // Each pixel takes bits 16 to 23 of a linear congruential state that advances once per pixel,
    // so the same seed gives the same pixels.
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(seed >> 16);
  }
  return r;
}

namespace {

// Packs one row of 8-bit samples into `bits` bits per sample.
std::vector<uint8_t> pack_row(const uint8_t* row, int samples, int bits) {
  if (bits == 8) return std::vector<uint8_t>(row, row + samples);
  // The size rounds up to whole bytes: 5 samples of 2 bits need 10 bits, so 2 bytes.
  std::vector<uint8_t> out(static_cast<size_t>((samples * bits + 7) / 8));
  int max = (1 << bits) - 1;
  for (int i = 0; i < samples; ++i) {
    int v = row[i];
    // One-bit output keeps only on or off, so 255 becomes 1. Deeper samples keep only their low
    // bits, so callers must scale values into range first.
    if (bits == 1) v = v ? 1 : 0;
    v &= max;
    int bit = i * bits;
    // Samples fill each byte from the high bits down, and the zeroed buffer lets |= place each
    // one. With 2 bits, sample 1 starts at bit 2 and is shifted left by 8-2-2 = 4.
    out[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
  }
  return out;
}

}  // namespace

bool tiff_write(const std::string& path, const Raster& r, const TiffSpec& spec) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  int samples = r.channels;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Fill order and predictor are written only when they are not 1, and the group 3 options only
  // for CCITT group 3 files.
  if (spec.fill_order != 1) TIFFSetField(tif, TIFFTAG_FILLORDER, spec.fill_order);
  if (spec.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, spec.predictor);
  if (spec.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, spec.g3_options);
  if (spec.alpha) {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (spec.ink_set) TIFFSetField(tif, TIFFTAG_INKSET, spec.ink_set);
  if (spec.xres > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, spec.xres);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, spec.yres);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, spec.res_unit);
  }
  if (!spec.colormap.empty()) {
    // The colormap is one flat vector split into three equal runs: all reds, then all greens, then
    // all blues.
    size_t n = spec.colormap.size() / 3;
    TIFFSetField(tif, TIFFTAG_COLORMAP, spec.colormap.data(), spec.colormap.data() + n, spec.colormap.data() + 2 * n);
  }
  // Bilevel grey rasters hold 0 = black: min-is-white files store 1 for black.
  auto row_samples = [&](int y) {
    std::vector<uint8_t> row(r.at(0, y), r.at(0, y) + static_cast<size_t>(r.width) * samples);
    // Grey and bilevel samples below 8 bits are scaled to the file's levels. With 4 bits, 200
    // becomes 200*15/255 = 11, and min-is-white then stores 15-11 = 4.
    if (spec.bits < 8 && spec.photometric <= 1) {
      int max = (1 << spec.bits) - 1;
      for (auto& v : row) {
        int level = v * max / 255;
        v = static_cast<uint8_t>(spec.photometric == PHOTOMETRIC_MINISWHITE ? max - level : level);
      }
    } else if (spec.bits == 8 && spec.photometric == PHOTOMETRIC_MINISWHITE) {
      for (auto& v : row) v = static_cast<uint8_t>(255 - v);
    }
    return pack_row(row.data(), r.width * samples, spec.bits);
  };
  bool ok = true;
  if (spec.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, spec.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, spec.tile);
    tmsize_t tile_size = TIFFTileSize(tif);
    size_t row_bytes = static_cast<size_t>((spec.tile * samples * spec.bits + 7) / 8);
    for (int ty = 0; ty < r.height; ty += spec.tile)
      for (int tx = 0; tx < r.width; tx += spec.tile) {
        // Each tile starts zeroed, so any part past the right or bottom edge stays 0.
        std::vector<uint8_t> tile(static_cast<size_t>(tile_size));
        for (int y = 0; y < spec.tile && ty + y < r.height; ++y) {
          std::vector<uint8_t> full = row_samples(ty + y);
          // Bit offset of column tx inside the packed row (whole bytes here).
          size_t start = static_cast<size_t>(tx) * samples * spec.bits / 8;
          // A row can end inside the last column of tiles. For a 100-pixel 8-bit grey row with
          // 64-pixel tiles, the second tile starts at byte 64 and gets only 36 bytes.
          size_t avail = full.size() > start ? full.size() - start : 0;
          memcpy(&tile[y * row_bytes], full.data() + start, std::min(row_bytes, avail));
        }
        // A failed tile sets the result to false, but the remaining tiles are still written.
        if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) < 0) ok = false;
      }
  } else {
    // A rows_per_strip of 0 puts the whole image in one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rows_per_strip ? spec.rows_per_strip : r.height);
    for (int y = 0; y < r.height && ok; ++y) {
      std::vector<uint8_t> row = row_samples(y);
      if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) ok = false;
    }
  }
  // The file is closed on every path once it has opened, including after a failed write.
  TIFFClose(tif);
  return ok;
}

bool png_write(const std::string& path, const Raster& r, const PngSpec& spec) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on an error after this point; the structures are freed, the file is
  // closed and false is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, r.width, r.height, spec.bits, spec.color_type,
               spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette is flat RGB triples, so its entry count is its size divided by 3.
  if (!spec.palette.empty())
    png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(spec.palette.data()),
                 static_cast<int>(spec.palette.size() / 3));
  if (!spec.trns.empty()) png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
  if (spec.trns_gray >= 0) {
    png_color_16 key{};
    // The single transparent key is copied into every channel field, so the same spec works for
    // grey and colour types.
    key.gray = key.red = key.green = key.blue = static_cast<png_uint_16>(spec.trns_gray);
    png_set_tRNS(png, info, nullptr, 1, &key);
  }
  if (spec.sbit) {
    png_color_8 sbit{};
    sbit.gray = sbit.red = sbit.green = sbit.blue = static_cast<png_byte>(spec.sbit);
    png_set_sBIT(png, info, &sbit);
  }
  if (spec.phys_x) png_set_pHYs(png, info, spec.phys_x, spec.phys_y, spec.phys_unit);
  png_write_info(png, info);
  // Interlaced output needs every row handed in once per pass, and png_set_interlace_handling
  // returns that pass count.
  int passes = spec.interlace ? png_set_interlace_handling(png) : 1;
  int channels = r.channels;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < r.height; ++y) {
      const uint8_t* src = r.at(0, y);
      std::vector<uint8_t> row;
      // At 16 bits each 8-bit sample fills both bytes, so 0xAB becomes 0xABAB and 255 reaches
      // 65535.
      if (spec.bits == 16) {
        for (int i = 0; i < r.width * channels; ++i) {
          row.push_back(src[i]);
          row.push_back(src[i]);
        }
      } else {
        // Lower depths go through pack_row, so the values must already fit the depth; at 1 bit,
        // any nonzero value counts as on.
        row = pack_row(src, r.width * channels, spec.bits);
      }
      png_write_row(png, row.data());
    }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return true;
}

bool jpeg_write(const std::string& path, const Raster& r, const JpegSpec& spec) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = r.width;
  c.image_height = r.height;
  c.input_components = r.channels;
  // The colour space follows the channel count: 1 is grey, 3 is RGB, and any other count is CMYK.
  c.in_color_space = r.channels == 1 ? JCS_GRAYSCALE : r.channels == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on in_color_space, so they must follow it, and quality and the JFIF fields
  // come after so the defaults do not overwrite them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, spec.quality, TRUE);
  if (spec.progressive) jpeg_simple_progression(&c);
  if (r.channels == 4) c.write_Adobe_marker = spec.adobe ? TRUE : FALSE;
  // A negative density_unit writes no JFIF header at all.
  c.write_JFIF_header = spec.density_unit >= 0 ? TRUE : FALSE;
  if (spec.density_unit >= 0) {
    c.density_unit = static_cast<UINT8>(spec.density_unit);
    c.X_density = static_cast<UINT16>(spec.xdensity);
    c.Y_density = static_cast<UINT16>(spec.ydensity);
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(r.at(0, static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
  return true;
}

Raster jpeg_read(const std::string& path) {
  Raster r;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return r;
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // Size and channel count are known only after jpeg_start_decompress, so the buffer is sized
  // here.
  r.width = static_cast<int>(d.output_width);
  r.height = static_cast<int>(d.output_height);
  r.channels = d.output_components;
  r.pixels.resize(static_cast<size_t>(r.width) * r.height * r.channels);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = r.at(0, static_cast<int>(d.output_scanline));
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  fclose(f);
  return r;
}

namespace {

// LSB-first code writer for GIF data, emitted in sub-blocks.
struct GifBits {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int count = 0;
  // Appends the low width bits of code above the count bits waiting in acc, and moves out each
  // full byte. On an empty writer, put(256, 9) emits 0x00 and keeps 1 bit; put(65, 9) then makes
  // acc 0x83 and emits it, keeping 2 bits.
  void put(int code, int width) {
    acc |= static_cast<uint32_t>(code) << count;
    count += width;
    while (count >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc & 0xFF));
      acc >>= 8;
      count -= 8;
    }
  }
  void finish() {
    // The last partial byte is padded with zero bits.
    if (count > 0) bytes.push_back(static_cast<uint8_t>(acc & 0xFF));
    acc = 0;
    count = 0;
  }
};

}  // namespace

bool gif_write(const std::string& path, const Raster& indices, const std::vector<uint8_t>& palette, int transparent,
               bool global_table, bool interlaced, int min_code_size) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  auto u16 = [&](int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  u16(indices.width);
  u16(indices.height);
  out.push_back(global_table ? 0xF7 : 0x70);
  out.push_back(0);
  out.push_back(0);
  // The global table always has 256 entries, because the palette is padded with zeros to 768
  // bytes.
  if (global_table) {
    std::vector<uint8_t> table(palette);
    table.resize(768, 0);
    out.insert(out.end(), table.begin(), table.end());
  }
  // The transparent index is written only when transparent is 0 or more.
  if (transparent >= 0) {
    const uint8_t gce[] = {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(transparent), 0};
    out.insert(out.end(), gce, gce + sizeof gce);
  }
  const uint8_t comment[] = {0x21, 0xFE, 3, 'a', 'b', 'c', 0};
  out.insert(out.end(), comment, comment + sizeof comment);
  out.push_back(0x2C);
  u16(0);
  u16(0);
  u16(indices.width);
  u16(indices.height);
  // The interlaced argument sets only this flag; the indices are still coded in their stored row
  // order.
  out.push_back(interlaced ? 0x40 : 0);
  out.push_back(static_cast<uint8_t>(min_code_size));

  // LZW with 8-bit roots; a clear code whenever the table is full.
  const int clear = 256, end = 257;
  GifBits bits;
  // dict maps a prefix code and the next index to the code of the longer string. For example,
  // pixels 1,1,1 code as 256, 1, 258, then 257, all 9 bits wide.
  std::map<std::pair<int, int>, int> dict;
  int next = 258, width = 9;
  bits.put(clear, width);
  const std::vector<uint8_t>& px = indices.pixels;
  // An empty raster still codes a single index 0.
  int prefix = px.empty() ? 0 : px[0];
  for (size_t i = 1; i < px.size(); ++i) {
    int c = px[i];
    auto found = dict.find({prefix, c});
    if (found != dict.end()) {
      prefix = found->second;
      continue;
    }
    bits.put(prefix, width);
    if (next < 4096) {
      dict[{prefix, c}] = next++;
      // The code width grows once next passes the current width's range: adding code 512 makes
      // next 513 and the width 10.
      if (next > (1 << width) && width < 12) ++width;
    } else {
      // At 4096 codes, a clear code written at the current width restarts the table at code 258
      // with 9-bit codes.
      bits.put(clear, width);
      dict.clear();
      next = 258;
      width = 9;
    }
    prefix = c;
  }
  bits.put(prefix, width);
  // The last prefix counts as one more table entry, so the end code's width follows the same
  // growth rule.
  if (next < 4096) {
    ++next;
    if (next > (1 << width) && width < 12) ++width;
  }
  bits.put(end, width);
  bits.finish();
  // The data goes out in sub-blocks of at most 255 bytes, each led by its length: 600 bytes become
  // blocks of 255, 255 and 90.
  for (size_t p = 0; p < bits.bytes.size(); p += 255) {
    size_t n = std::min<size_t>(255, bits.bytes.size() - p);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bits.bytes.begin() + static_cast<long>(p), bits.bytes.begin() + static_cast<long>(p + n));
  }
  out.push_back(0);
  out.push_back(0x3B);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // The whole file is built in memory and written at once; a short write returns false.
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  fclose(f);
  return ok;
}

std::vector<int> pdf_write_images(const std::string& pdf,
                                  const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<int> handles;
  PdfDoc* doc = doc_create();
  doc_open_file(doc, pdf.c_str());
  for (const auto& [type, file] : files) {
    // Each file becomes one page sized by its imagewidth and imageheight values. Handles keep the
    // input order, and a negative handle marks a file the reader refused, which gets no page.
    int image = image_open_file(doc, type.c_str(), file.c_str(), "", 0);
    handles.push_back(image);
    if (image < 0) continue;
    float w = value_get(doc, "imagewidth", static_cast<float>(image));
    float h = value_get(doc, "imageheight", static_cast<float>(image));
    page_begin(doc, w, h);
    image_place(doc, image, 0, 0, 1.0f);
    image_close(doc, image);
    page_end(doc);
  }
  doc_close(doc);
  doc_delete(doc);
  return handles;
}

Raster pdf_render(const std::string& pdf, int page, bool grey) {
  Raster r;
  std::string out = pdf + (grey ? ".render.pgm" : ".render.ppm");
  test_support::RunResult drawn = test_support::run_program(
      {"mutool", "draw", "-q", "-r", "72", "-c", grey ? "gray" : "rgb", "-o", out, pdf, std::to_string(page)});
  if (drawn.exit_code != 0) return r;
  test_support::Pixmap image = test_support::pnm_parse(file_read(out));
  // A failed draw, an empty parse, or a channel count other than 1 for grey or 3 for colour all
  // yield a default Raster.
  if (image.empty() || image.channels != (grey ? 1 : 3)) return r;
  r.width = image.width;
  r.height = image.height;
  r.channels = image.channels;
  r.pixels = std::move(image.pixels);
  return r;
}

std::vector<std::vector<std::string>> pdf_images_list(const std::string& pdf) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(test_support::run_program({"pdfimages", "-list", pdf}).out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // The first two lines of pdfimages -list are its column header and rule, so they are skipped.
    if (n++ < 2) continue;
    std::istringstream fields(line);
    std::vector<std::string> row;
    std::string field;
    while (fields >> field) row.push_back(field);
    // Fields are split on whitespace, and blank lines give no row.
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

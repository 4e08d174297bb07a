// Test images with known pixels, written with libtiff, libpng, libjpeg and a
// small GIF encoder, and helpers that write a PDF through the library and
// look at it with real PDF tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

// Pixels, top row first: 1 (grey), 3 (RGB) or 4 (CMYK / RGBA) bytes each.
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<uint8_t> pixels;
  uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
  const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
};

// A deterministic pattern: bilevel (0/255), grey ramps, colour gradients.
Raster raster_bilevel(int width, int height);
Raster raster_grey(int width, int height);
Raster raster_rgb(int width, int height);
Raster raster_indexed(int width, int height, int colors);   // palette indices
Raster raster_noise(int width, int height, unsigned seed);  // indices 0..255

struct TiffSpec {
  int compression = 1;  // COMPRESSION_*
  int photometric = 1;  // PHOTOMETRIC_*
  int bits = 8;
  int fill_order = 1;
  int predictor = 1;       // 1 = no tag
  int rows_per_strip = 0;  // 0 = whole image
  int tile = 0;            // tile edge (multiple of 16), 0 = strips
  int g3_options = 0;
  bool alpha = false;        // extra sample (RGBA)
  int ink_set = 0;           // 0 = no tag
  float xres = 0, yres = 0;  // 0 = no tags
  int res_unit = 2;
  // Palette, 3 × (1 << bits) entries of 16 bits (written as given).
  std::vector<uint16_t> colormap;
};

// Writes r as a TIFF. For bits < 8 the raster holds sample values (0/255 for
// bilevel grey, palette indices for palette images). Returns false on error.
bool tiff_write(const std::string& path, const Raster& r, const TiffSpec& spec);

struct PngSpec {
  int color_type = 0;  // PNG_COLOR_TYPE_*
  int bits = 8;
  bool interlace = false;
  std::vector<uint8_t> palette;               // RGB triples
  std::vector<uint8_t> trns;                  // palette alphas
  int trns_gray = -1;                         // grey/RGB colour key (same value in each channel)
  int sbit = 0;                               // 0 = no sBIT chunk
  int phys_x = 0, phys_y = 0, phys_unit = 1;  // 0 = no pHYs
};
// r holds 8-bit samples (16-bit files repeat each byte), palette indices, or
// grey/RGB plus alpha for the alpha colour types.
bool png_write(const std::string& path, const Raster& r, const PngSpec& spec);

struct JpegSpec {
  bool progressive = false;
  bool adobe = true;      // CMYK only
  int density_unit = -1;  // -1 = no JFIF marker
  int xdensity = 1, ydensity = 1;
  int quality = 95;
};
bool jpeg_write(const std::string& path, const Raster& r, const JpegSpec& spec);
// Decodes a JPEG with libjpeg (for tolerance comparisons).
Raster jpeg_read(const std::string& path);

// GIF of palette indices with a 256-entry global table (or none), an optional
// transparent index, and LZW codes with a clear code whenever the table fills.
bool gif_write(const std::string& path, const Raster& indices, const std::vector<uint8_t>& palette,
               int transparent = -1, bool global_table = true, bool interlaced = false, int min_code_size = 8);

// Writes one page per image file, through the library, each page one point
// per pixel. Returns the image numbers (-1 for refused files).
std::vector<int> pdf_write_images(const std::string& pdf,
                                  const std::vector<std::pair<std::string, std::string>>& files);

// Renders page `page` at 72 dpi (one pixel per point) with mutool draw (it
// samples images without smoothing): grey when grey is set, else RGB.
Raster pdf_render(const std::string& pdf, int page, bool grey);

// pdfimages -list lines: one per image, fields split on blanks.
std::vector<std::vector<std::string>> pdf_images_list(const std::string& pdf);

// The whole file as bytes.
inline std::string file_read(const std::string& path) { return test_support::read_file(path); }

// A fresh temporary directory removed with everything in it at destruction;
// dir / "name" is the path of a file in it.
struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("images-test"), path(str()) {}
  std::string operator/(const std::string& name) const { return file(name); }
  const std::string path;
};

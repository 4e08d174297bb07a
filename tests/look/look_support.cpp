/*
 * Makes the reference pictures and source fixtures that the look tests compare against, and runs
 * the outside readers that draw the engine's PDFs. Pictures are plain RGB rasters. quarters builds
 * an upright one, and stored_for_orientation turns it into the raster a file must store under a
 * TIFF/EXIF orientation. The fixture writers put that raster into files with libtiff, libpng's
 * simplified API or libjpeg. After the engine runs, render_poppler and render_mupdf draw a page to
 * a PPM that ppm_read loads, and picture_differences counts the pixels that stray from the
 * reference, often one built with over_white. Each child process is started through program_run or
 * program_to_file.
 */
#include "tests/look/look_support.h"

#include "tests/support/test_support.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

// The quarter index q runs clockwise from the top left, so it indexes colours directly. For 32 x
// 16, pixel (20, 3) is right and top, so q = 1, green; pixel (5, 12) is bottom and left, so q = 3,
// yellow.
Picture quarters(int width, int height) {
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  const uint8_t colours[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 40, 210}, {240, 220, 20}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      const int q = bottom ? (right ? 2 : 3) : (right ? 1 : 0);
      std::memcpy(p.at(x, y), colours[q], 3);
    }
  // A dot in the top left quarter tells mirrored pictures apart as well.
  for (int y = 0; y < height / 4; ++y)
    for (int x = 0; x < width / 4; ++x) std::memset(p.at(x, y), 0, 3);
  return p;
}

// Walks the stored raster and, for each stored pixel (c, r), picks the upright pixel that
// orientation o shows there. Orientations 5 to 8 swap the axes, so the stored size is the upright
// size transposed. Any o outside 2 to 8 copies the picture unchanged.
Picture stored_for_orientation(const Picture& up, int o) {
  const bool swap = o >= 5 && o <= 8;
  // The stored raster is W x H; the upright one is up.width x up.height.
  const int w = swap ? up.height : up.width, h = swap ? up.width : up.height;
  Picture s{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      int x = c, y = r;
      switch (o) {
        case 2:
          x = w - 1 - c;
          break;
        case 3:
          x = w - 1 - c;
          y = h - 1 - r;
          break;
        case 4:
          y = h - 1 - r;
          break;
        case 5:
          x = r;
          y = c;
          break;
        // Orientation 6 with an upright 32 x 16 picture: the stored raster is 16 x 32, and stored
        // (0, 0) takes upright (31, 0), the top right corner.
        case 6:
          x = h - 1 - r;
          y = c;
          break;
        case 7:
          x = h - 1 - r;
          y = w - 1 - c;
          break;
        case 8:
          x = r;
          y = w - 1 - c;
          break;
        default:
          break;
      }
      std::memcpy(s.at(c, r), up.at(x, y), 3);
    }
  return s;
}

// The header is read with stream extraction, so any whitespace between its fields is accepted, but
// header comments are not. Only maxval 255 is accepted, so each sample is one byte.
Picture ppm_read(const std::string& path) {
  const std::string data = test_support::read_file(path);
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  // Consumes the single whitespace byte that ends the header; tellg then points at the first
  // sample byte.
  in.get();
  const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  if (channels == 0 || width <= 0 || height <= 0 || maxval != 255) return {};
  const size_t start = static_cast<size_t>(in.tellg());
  const size_t size = static_cast<size_t>(width) * height * channels;
  // A file shorter than its header promises gives an empty picture instead of a read past the
  // data. A 40 x 24 P6 needs 2880 bytes after the header.
  if (data.size() < start + size) return {};
  Picture p{width, height, {}};
  p.rgb.reserve(static_cast<size_t>(width) * height * 3);
  // A P5 grey sample is repeated into all three channels, so grey and colour files are compared
  // the same way.
  for (size_t i = 0; i < size; i += channels)
    for (int c = 0; c < 3; ++c) p.rgb.push_back(static_cast<uint8_t>(data[start + i + (channels == 3 ? c : 0)]));
  return p;
}

// Writes the header and then the raw rgb bytes; it returns true whatever write_file does.
bool ppm_write(const std::string& path, const Picture& p) {
  std::string data = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  data.append(reinterpret_cast<const char*>(p.rgb.data()), p.rgb.size());
  test_support::write_file(path, data);
  return true;
}

// A null output is sent into a local string, and every run gets a limit of 120000 ms.
int program_run(const std::vector<std::string>& args, std::string* output, const std::vector<std::string>& env) {
  std::string ignored;
  return test_support::run(args, output ? output : &ignored, env, "", 120000);
}

int program_to_file(const std::vector<std::string>& args, const std::string& out) {
  return test_support::wait_exit(test_support::start(args, {}, out, "/dev/null"));
}

Picture render_poppler(const std::string& pdf, int page, int dpi) {
  // With -singlefile, pdftoppm writes prefix.ppm without a page number, which is the name read
  // back below. The file lies beside the PDF and is named per page.
  const std::string prefix = pdf + ".poppler" + std::to_string(page);
  const std::string n = std::to_string(page);
  if (program_run({"pdftoppm", "-r", std::to_string(dpi), "-f", n, "-l", n, "-singlefile", pdf, prefix}) != 0)
    return {};
  return ppm_read(prefix + ".ppm");
}

Picture render_mupdf(const std::string& pdf, int page, int dpi) {
  const std::string out = pdf + ".mupdf" + std::to_string(page) + ".ppm";
  // -c rgb asks mutool for RGB output, and the .ppm extension picks the PPM format, so ppm_read
  // can load it.
  if (program_run(
          {"mutool", "draw", "-q", "-r", std::to_string(dpi), "-c", "rgb", "-o", out, pdf, std::to_string(page)}) != 0)
    return {};
  return ppm_read(out);
}

// The result counts pixels, not channels: the inner loop stops at the first channel that is off by
// more than tolerance. Only the first such pixel, in row order, is described in *first.
int picture_differences(const Picture& got, const Picture& want, int tolerance, bool interior, std::string* first) {
  if (got.width != want.width || got.height != want.height) {
    if (first)
      *first = "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    // A size mismatch reports every pixel of want as different, so the count is never 0 in that
    // case.
    return want.width * want.height;
  }
  // A pixel is on an edge when any of its up to 8 neighbours inside want has another colour.
  // Pixels on the border look only at the neighbours that exist.
  auto edge = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= want.width || ny >= want.height) continue;
        if (std::memcmp(want.at(nx, ny), want.at(x, y), 3) != 0) return true;
      }
    return false;
  };
  int bad = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      // Edge pixels are skipped in both pictures, judged by want alone.
      if (interior && edge(x, y)) continue;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(got.at(x, y)[c]) - int(want.at(x, y)[c])) <= tolerance) continue;
        if (bad++ == 0 && first)
          *first = "x=" + std::to_string(x) + " y=" + std::to_string(y) + " got " + std::to_string(got.at(x, y)[0]) +
                   "," + std::to_string(got.at(x, y)[1]) + "," + std::to_string(got.at(x, y)[2]) + " want " +
                   std::to_string(want.at(x, y)[0]) + "," + std::to_string(want.at(x, y)[1]) + "," +
                   std::to_string(want.at(x, y)[2]);
        break;
      }
    }
  return bad;
}

// alpha holds one byte per pixel and decides how many pixels are blended; pixels beyond
// alpha.size() keep their colour. The blend rounds: v = 220 and a = 77 give (16940 + 45390 + 127)
// / 255 = 244.
Picture over_white(const Picture& colour, const std::vector<uint8_t>& alpha) {
  Picture out = colour;
  for (size_t i = 0; i < alpha.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      const int v = colour.rgb[i * 3 + c], a = alpha[i];
      out.rgb[i * 3 + c] = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
    }
  return out;
}

// Writes one sample per colour (one for grey, taken from the red channel), plus one alpha sample
// when spec.extra >= 0. Each sample takes bits / 8 bytes, each byte a copy of the 8-bit value.
// Tiles or a single strip hold the whole image.
bool tiff_fixture_write(const std::string& path, const Picture& p, const std::vector<uint8_t>& alpha,
                        const TiffFixture& spec) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  const int colours = spec.grey ? 1 : 3;
  const int samples = colours + (spec.extra >= 0 ? 1 : 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Orientation 0 writes no tag at all.
  if (spec.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
  if (spec.extra >= 0) {
    uint16_t extra = static_cast<uint16_t>(spec.extra);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, spec.xres);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, spec.yres);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const int bytes = spec.bits / 8;
  auto row_of = [&](int y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < p.width; ++x) {
      const size_t i = static_cast<size_t>(y) * p.width + x;
      uint8_t s[4];
      for (int c = 0; c < colours; ++c) s[c] = p.rgb[i * 3 + c];
      if (spec.extra >= 0) {
        // Empty alpha means opaque, so an alpha sample of 255 is still written.
        const uint8_t a = alpha.empty() ? 255 : alpha[i];
        s[colours] = a;
        // Associated alpha: the colour is stored premultiplied.
        if (spec.extra == EXTRASAMPLE_ASSOCALPHA)
          for (int c = 0; c < colours; ++c) s[c] = static_cast<uint8_t>((s[c] * a + 127) / 255);
      }
      for (int k = 0; k < samples; ++k)
        for (int b = 0; b < bytes; ++b) row.push_back(s[k]);
    }
    return row;
  };
  bool ok = true;
  if (spec.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, spec.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, spec.tile);
    // Bytes per pixel: 4 samples at 16 bits make 8.
    const size_t pixel = static_cast<size_t>(samples) * bytes;
    for (int ty = 0; ty < p.height; ty += spec.tile)
      for (int tx = 0; tx < p.width; tx += spec.tile) {
        // Each tile gets a fresh zero-filled buffer, so at the right and bottom edges the part
        // outside the picture stays 0.
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
        for (int y = 0; y < spec.tile && ty + y < p.height; ++y) {
          const std::vector<uint8_t> row = row_of(ty + y);
          // Columns left in the row: with width 48 and tile 16, tx = 32 copies 16 pixels; a row
          // that ends inside the tile copies fewer.
          const int n = std::min(spec.tile, p.width - tx);
          std::memcpy(&tile[y * spec.tile * pixel], &row[tx * pixel], n * pixel);
        }
        if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) < 0) ok = false;
      }
  } else {
    // One strip holds all rows. TIFFWriteScanline takes the rows in order, and the first failure
    // stops the loop.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.height);
    for (int y = 0; y < p.height && ok; ++y) {
      std::vector<uint8_t> row = row_of(y);
      if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) ok = false;
    }
  }
  TIFFClose(tif);
  return ok;
}

// The loop runs over alpha.size() pixels, so alpha must hold one byte per pixel. Grey takes only
// the red channel before the alpha byte. A row stride of 0 lets libpng use the packed row length.
bool png_fixture_write(const std::string& path, const Picture& p, const std::vector<uint8_t>& alpha, bool grey) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = grey ? PNG_FORMAT_GA : PNG_FORMAT_RGBA;
  const int n = grey ? 2 : 4;
  std::vector<uint8_t> pixels;
  for (size_t i = 0; i < alpha.size(); ++i) {
    for (int c = 0; c < n - 1; ++c) pixels.push_back(p.rgb[i * 3 + c]);
    pixels.push_back(alpha[i]);
  }
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

bool jpeg_fixture_write(const std::string& path, const Picture& p, int o) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(p.width);
  c.image_height = static_cast<JDIMENSION>(p.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  // TRUE limits the quantisation tables to baseline values.
  jpeg_set_quality(&c, 100, TRUE);
  // No chroma subsampling: colours stay apart at the quarters' edges.
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  // Density unit 1 means dots per inch, so the file declares 72 dpi.
  c.density_unit = 1;
  c.X_density = c.Y_density = 72;
  jpeg_start_compress(&c, TRUE);
  // libjpeg accepts extra markers only after jpeg_start_compress and before the first scanline,
  // which is why the APP1 segment is written here.
  if (o > 0) {
    // "Exif", a big-endian TIFF header and IFD 0 with the orientation alone.
    const unsigned char exif[] = {'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
                                  8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<unsigned char>(o),
                                  0,   0,   0,   0,    0,    0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  for (int y = 0; y < p.height; ++y) {
    // libjpeg takes non-const rows but only reads them.
    JSAMPROW row = const_cast<JSAMPROW>(p.at(0, y));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return fclose(f) == 0;
}

// Only exit code 0 passes, and qpdf's output is discarded.
bool qpdf_clean(const std::string& pdf) { return program_run({"qpdf", "--check", pdf}) == 0; }

std::vector<std::pair<double, double>> page_sizes(const std::string& pdf) {
  std::vector<std::pair<double, double>> sizes;
  std::string info;
  // -f 1 -l 1000 makes pdfinfo print one numbered size line for each page up to 1000. Without a
  // page range it prints only the first page's size.
  program_run({"pdfinfo", "-f", "1", "-l", "1000", pdf}, &info);
  std::regex size_line(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
  for (std::sregex_iterator it(info.begin(), info.end(), size_line), end; it != end; ++it)
    sizes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  return sizes;
}

std::string pdf_header(const std::string& pdf) {
  const std::string data = test_support::read_file(pdf);
  // Without a newline, the whole file is returned.
  return data.substr(0, data.find('\n'));
}

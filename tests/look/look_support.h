// Helpers of the look tests: pictures as readers draw our pages, pictures
// as they should look, fixtures written with libtiff, and the programs run
// as real children.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGB picture, top row first, 3 bytes a pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  uint8_t* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A picture of four coloured quarters (red, green, blue, yellow from the
// top left, clockwise) with a black dot near the top left: each of the 8
// orientations gives a different picture.
Picture quarters(int width, int height);

// The stored raster whose rows, turned by TIFF/EXIF orientation o, show
// `upright`.
Picture stored_for_orientation(const Picture& upright, int o);

// A binary PPM (P6) or PGM (P5) file as an RGB picture; empty on error.
Picture ppm_read(const std::string& path);
bool ppm_write(const std::string& path, const Picture& p);

// Page `page` of a PDF drawn at `dpi` by poppler (pdftoppm) or MuPDF
// (mutool draw); empty when the reader failed.
Picture render_poppler(const std::string& pdf, int page, int dpi);
Picture render_mupdf(const std::string& pdf, int page, int dpi);

// Pixels of got that differ from want by more than tolerance in some
// channel (a size mismatch counts every pixel). With interior, pixels next
// to a colour edge of want are left out (lossy data, resampling).
int picture_differences(const Picture& got, const Picture& want, int tolerance, bool interior,
                        std::string* first = nullptr);

// A picture drawn with alpha (0 to 255 per pixel) over white, as a reader
// shows a page.
Picture over_white(const Picture& colour, const std::vector<uint8_t>& alpha);

struct TiffFixture {
  int compression = 1;  // COMPRESSION_*
  int bits = 8;         // 8 or 16
  int orientation = 0;  // 0 = no tag
  int extra = -1;       // -1 no alpha, else EXTRASAMPLE_* of the alpha sample
  bool grey = false;    // one colour sample (the picture's red channel)
  int tile = 0;         // tile edge (multiple of 16), 0 = one strip
  float xres = 72, yres = 72;
};
// Writes a picture (with alpha when extra >= 0; alpha empty = opaque) as a
// TIFF. 16-bit samples repeat each byte.
bool tiff_fixture_write(const std::string& path, const Picture& p, const std::vector<uint8_t>& alpha,
                        const TiffFixture& spec);

// A PNG of the picture with alpha (RGBA, or grey plus alpha from the red
// channel when grey is set); alpha holds one byte a pixel.
bool png_fixture_write(const std::string& path, const Picture& p, const std::vector<uint8_t>& alpha, bool grey);

// A baseline JPEG of the picture (quality 100) with an EXIF orientation
// entry when o > 0.
bool jpeg_fixture_write(const std::string& path, const Picture& p, int o);

// Runs a program (no shell); returns its exit code, output into *output.
int program_run(const std::vector<std::string>& args, std::string* output = nullptr,
                const std::vector<std::string>& env = {});

// Runs a program (no shell) with its standard output into the file out;
// returns its exit code.
int program_to_file(const std::vector<std::string>& args, const std::string& out);

// qpdf --check passes.
bool qpdf_clean(const std::string& pdf);

// Page sizes in points as pdfinfo reports them.
std::vector<std::pair<double, double>> page_sizes(const std::string& pdf);

// The first line of the file ("%PDF-1.x").
std::string pdf_header(const std::string& pdf);

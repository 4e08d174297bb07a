// Our pages as independent readers draw them (poppler's pdftoppm, MuPDF's
// mutool draw), compared with the picture each source file shows upright
// and over white: orientation, transparency, resolution, the formats that
// go through the converter, and the PDF version the files declare.
#include "tests/look/look_support.h"
#include "tests/support/test_support.h"
#include "pdfwriter/image/orientation.h"
#include "pdfwriter/pdfwriter.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

using test_support::TempDir;

// Each test gets its own temporary directory, and root inside it is passed as LUMETRA_ROOT to
// every vorlent run.
class Look : public ::testing::Test {
 protected:
  TempDir dir{"look-test"};
  std::string root = dir.file("root");

  // vorlent with the arguments; its exit code, messages into *log.
  int vorlent(std::vector<std::string> args, std::string* log = nullptr) {
    // VORLENT_PATH comes from the build and goes first, as the program the argument list runs.
    args.insert(args.begin(), VORLENT_PATH);
    return program_run(args, log, {"LUMETRA_ROOT=" + root});
  }

  // The page drawn by both readers at dpi looks like want. Poppler
  // smooths the edges between colours even one pixel a pixel: there only
  // the pixels away from an edge count.
  void expect_page(const std::string& pdf, int page, const Picture& want, int tolerance, bool interior, int dpi = 72) {
    // Both readers must agree with want. Poppler's pass always skips edge pixels (interior ||
    // reader == 0 below), while MuPDF is held to every pixel unless interior is asked for.
    for (int reader = 0; reader < 2; ++reader) {
      SCOPED_TRACE(reader == 0 ? "poppler" : "mupdf");
      const Picture got = reader == 0 ? render_poppler(pdf, page, dpi) : render_mupdf(pdf, page, dpi);
      std::string first;
      EXPECT_EQ(picture_differences(got, want, tolerance, interior || reader == 0, &first), 0)
          << pdf << " page " << page << ": " << first;
    }
  }
};

// Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A bilevel picture: a large black block in the top left corner, a small
// one in the top right; every orientation gives another picture.
Picture corner_blocks(int width, int height) {
  // White background at 255, with blocks a quarter and an eighth of each side. For 64 x 32, that
  // is a 16 x 8 block at the top left and an 8 x 4 block at the top right.
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 255)};
  for (int y = 0; y < height / 4; ++y)
    for (int x = 0; x < width / 4; ++x) std::memset(p.at(x, y), 0, 3);
  for (int y = 0; y < height / 8; ++y)
    for (int x = width - width / 8; x < width; ++x) std::memset(p.at(x, y), 0, 3);
  return p;
}

// A bilevel Group 4 TIFF of a black-and-white picture.
bool g4_write(const std::string& path, const Picture& p, int orientation, float xres, float yres) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.height);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, xres);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, yres);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  std::vector<uint8_t> row(static_cast<size_t>((p.width + 7) / 8));
  bool ok = true;
  for (int y = 0; y < p.height && ok; ++y) {
    // Each row is cleared first, because only black bits are set below.
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y)[0] < 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// ------------------------------------------------------------ orientation

TEST_F(Look, EveryOrientationStandsUprightAndPassthroughStays) {
  // Each orientation yields four files in the order rgb, lzw, g4, exif, which is also the order of
  // their pages below.
  const Picture up = quarters(32, 16);
  const Picture bw = corner_blocks(64, 32);
  std::vector<std::string> inputs;
  for (int o = 1; o <= 8; ++o) {
    const std::string n = std::to_string(o);
    TiffFixture plain;
    plain.orientation = o;
    ASSERT_TRUE(tiff_fixture_write(dir.file("rgb" + n + ".tif"), stored_for_orientation(up, o), {}, plain));
    TiffFixture lzw = plain;
    lzw.compression = COMPRESSION_LZW;
    ASSERT_TRUE(tiff_fixture_write(dir.file("lzw" + n + ".tif"), stored_for_orientation(up, o), {}, lzw));
    ASSERT_TRUE(jpeg_fixture_write(dir.file("exif" + n + ".jpg"), stored_for_orientation(up, o), o));
    // The bilevel picture has its own 64 x 32 raster and is compared exactly.
    ASSERT_TRUE(g4_write(dir.file("g4" + n + ".tif"), stored_for_orientation(bw, o), o, 72, 72));
    for (const char* kind : {"rgb", "lzw", "g4"}) inputs.push_back(dir.file(kind + n + ".tif"));
    inputs.push_back(dir.file("exif" + n + ".jpg"));
  }
  const std::string pdf = dir.file("upright.pdf");
  // As the resolution test shows, -r 0 makes square pixels one point each, so the upright 32 x 16
  // picture becomes a 32 x 16 point page.
  std::vector<std::string> args = {"-r", "0", "-o", pdf};
  args.insert(args.end(), inputs.begin(), inputs.end());
  std::string log;
  ASSERT_EQ(vorlent(args, &log), 0) << log;
  ASSERT_TRUE(qpdf_clean(pdf));
  const std::string data = test_support::read_file(pdf);
  // Compressed data are still copied as they are, not decoded and coded again.
  EXPECT_EQ(count_of(data, "/Filter[/DCTDecode]"), 8u);
  EXPECT_EQ(count_of(data, "/Filter[/LZWDecode]"), 8u);
  EXPECT_EQ(count_of(data, "/Filter[/CCITTFaxDecode]"), 8u);
  const auto sizes = page_sizes(pdf);
  // Four files for each of 8 orientations.
  ASSERT_EQ(sizes.size(), 32u);
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    // Pages of orientation o start at (o - 1) * 4 + 1, so o = 3 covers pages 9 to 12.
    const int first = (o - 1) * 4 + 1;
    // Stored sizes swap for orientations 5 to 8, but the page size must not.
    EXPECT_EQ(sizes[first - 1], std::make_pair(32.0, 16.0));
    expect_page(pdf, first, up, 2, false);      // decoded TIFF
    expect_page(pdf, first + 1, up, 2, false);  // LZW passed through
    expect_page(pdf, first + 2, bw, 0, false);  // Group 4 passed through
    // Tolerance 40 and interior pixels only, because JPEG is lossy even at quality 100.
    expect_page(pdf, first + 3, up, 40, true);  // JPEG passed through
  }
}

TEST(ExifOrientation, ReadFromEitherByteOrderAndNeverPastTheSegment) {
  // "Exif", a TIFF header and IFD 0 with one entry of tag 0x0112.
  auto segment = [](bool big, unsigned type, unsigned value, unsigned count_entries) {
    // u16 writes 16-bit words in the chosen byte order, so the 32-bit fields of a little-endian
    // segment are rewritten whole afterwards. count_entries lets a case claim fewer or more
    // entries than the one actually written.
    std::string s("Exif\0\0", 6);
    auto u16 = [&](unsigned v) {
      s.push_back(static_cast<char>(big ? v >> 8 : v & 0xFF));
      s.push_back(static_cast<char>(big ? v & 0xFF : v >> 8));
    };
    s += big ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    u16(0), u16(8);
    // In little-endian order the IFD offset 8 is a 32-bit value with its low byte first, which two
    // u16 calls in the order 0, 8 cannot produce.
    if (!big) s.replace(s.size() - 4, 4, std::string("\x08\0\0\0", 4));
    u16(count_entries);
    u16(0x0112), u16(type), u16(0), u16(1);  // tag, type, count (big-endian words)
    if (!big) s.replace(s.size() - 4, 4, std::string("\x01\0\0\0", 4));
    // The SHORT value fills the first half of the 4-byte value field.
    u16(value), u16(0);
    return s;
  };
  struct Case {
    std::string data;
    int want;
  } cases[] = {
      {segment(true, 3, 6, 1), 6},
      {segment(false, 3, 8, 1), 8},
      {segment(true, 3, 9, 1), 1},                // not an orientation
      {segment(true, 4, 6, 1), 1},                // not a SHORT
      {segment(true, 3, 6, 0), 1},                // no entries
      {segment(true, 3, 6, 40), 6},               // more entries claimed: the first is read
      {segment(true, 3, 6, 1).substr(0, 20), 1},  // cut short
      {std::string("Exif\0\0XX*\0", 10), 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(exif_orientation(reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size()), c.want);
  // Entries claimed beyond the segment are not read.
  std::string many = segment(true, 3, 6, 1);
  // The big-endian entry count sits at bytes 14 and 15, after the 6-byte "Exif" prefix, the 4-byte
  // header and the 4-byte offset, so this claims 2 entries. The segment is 28 bytes with the entry
  // at 16 to 27; cutting 4 bytes leaves 24, so even the first entry's value is gone.
  many[15] = 2;
  many.resize(many.size() - 4);
  EXPECT_EQ(exif_orientation(reinterpret_cast<const unsigned char*>(many.data()), many.size()), 1);
}

TEST_F(Look, TurnedPageKeepsItsResolutionsAndJbig2PageStandsUpright) {
  // A fax page stored turned: 98 dpi across the stored rows becomes the
  // upright page's horizontal resolution.
  const Picture bw = corner_blocks(64, 128);
  // Stored 128 x 64 under orientation 6, with 204 dpi across the stored rows and 98 down them.
  ASSERT_TRUE(g4_write(dir.file("fax6.tif"), stored_for_orientation(bw, 6), 6, 204, 98));
  for (const char* mode : {"0", "2"}) {
    SCOPED_TRACE(std::string("-n ") + mode);
    const std::string pdf = dir.file(std::string("fax") + mode + ".pdf");
    std::string log;
    // -r -1 takes the resolution from the file, as the BMP test shows. -n 0 and -n 2 cover the
    // page without and with JBIG2; the latter is checked for /JBIG2Decode.
    ASSERT_EQ(vorlent({"-r", "-1", "-n", mode, "-o", pdf, dir.file("fax6.tif")}, &log), 0) << log;
    ASSERT_TRUE(qpdf_clean(pdf));
    const auto sizes = page_sizes(pdf);
    ASSERT_EQ(sizes.size(), 1u);
    // The upright width of 64 pixels at 98 dpi gives 64 * 72 / 98 = 47.02 points; the height of
    // 128 pixels at 204 dpi gives 45.18 points.
    EXPECT_NEAR(sizes[0].first, 64 * 72.0 / 98, 0.02);
    EXPECT_NEAR(sizes[0].second, 128 * 72.0 / 204, 0.02);
    if (std::string(mode) == "2") {
      EXPECT_NE(test_support::read_file(pdf).find("/JBIG2Decode"), std::string::npos);
    }
  }
  // Square pixels to compare the pictures exactly.
  ASSERT_TRUE(g4_write(dir.file("sq6.tif"), stored_for_orientation(bw, 6), 6, 72, 72));
  const std::string pdf = dir.file("sq.pdf");
  ASSERT_EQ(vorlent({"-r", "-1", "-n", "2", "-o", pdf, dir.file("sq6.tif")}), 0);
  // Tolerance 0 with no interior, so only poppler's pass skips edges.
  expect_page(pdf, 1, bw, 0, false);
}

// ----------------------------------------------------------- transparency

TEST_F(Look, AlphaBecomesASoftMaskAndLooksAsOverWhite) {
  const Picture colour = quarters(32, 16);
  // Alpha goes by column band: x < 8 is 77, x from 8 to 15 is fully clear, the bottom right eighth
  // (x >= 24, y >= 8) is 128, and the rest is opaque.
  std::vector<uint8_t> alpha(32 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) alpha[y * 32 + x] = x < 8 ? 77 : x < 16 ? 0 : (y >= 8 && x >= 24) ? 128 : 255;
  Picture grey = colour;
  // Grey copies red into all three channels, matching the grey writers, which store only the red
  // sample.
  for (size_t i = 0; i < grey.rgb.size(); i += 3) grey.rgb[i + 1] = grey.rgb[i + 2] = grey.rgb[i];
  const Picture want = over_white(colour, alpha);
  const Picture want_grey = over_white(grey, alpha);

  struct Case {
    std::string name;
    bool grey;
    int tolerance;
    bool soft_mask;  // the page carries the alpha as a soft mask
  };
  // rgba-deflate.tif is expected to have no soft mask, and with tolerance 40 its page is compared
  // on interior pixels only.
  std::vector<Case> cases = {
      {"rgba.png", false, 2, true},       {"ga.png", true, 2, true},         {"rgba.tif", false, 3, true},
      {"assoc.tif", false, 3, true},      {"rgba-lzw.tif", false, 3, true},  {"ga.tif", true, 3, true},
      {"rgba16-lzw.tif", false, 3, true}, {"tiled-lzw.tif", false, 3, true}, {"rgba-deflate.tif", false, 40, false}};
  ASSERT_TRUE(png_fixture_write(dir.file("rgba.png"), colour, alpha, false));
  ASSERT_TRUE(png_fixture_write(dir.file("ga.png"), grey, alpha, true));
  TiffFixture t;
  t.extra = EXTRASAMPLE_UNASSALPHA;
  ASSERT_TRUE(tiff_fixture_write(dir.file("rgba.tif"), colour, alpha, t));
  TiffFixture assoc = t;
  assoc.extra = EXTRASAMPLE_ASSOCALPHA;
  ASSERT_TRUE(tiff_fixture_write(dir.file("assoc.tif"), colour, alpha, assoc));
  TiffFixture lzw = t;
  lzw.compression = COMPRESSION_LZW;
  ASSERT_TRUE(tiff_fixture_write(dir.file("rgba-lzw.tif"), colour, alpha, lzw));
  TiffFixture ga = t;
  ga.grey = true;
  ASSERT_TRUE(tiff_fixture_write(dir.file("ga.tif"), grey, alpha, ga));
  TiffFixture sixteen = lzw;
  sixteen.bits = 16;
  ASSERT_TRUE(tiff_fixture_write(dir.file("rgba16-lzw.tif"), colour, alpha, sixteen));
  TiffFixture tiled = lzw;
  tiled.tile = 16;
  ASSERT_TRUE(tiff_fixture_write(dir.file("tiled-lzw.tif"), colour, alpha, tiled));
  TiffFixture deflate = t;
  deflate.compression = COMPRESSION_ADOBE_DEFLATE;
  ASSERT_TRUE(tiff_fixture_write(dir.file("rgba-deflate.tif"), colour, alpha, deflate));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = dir.file(c.name + ".pdf");
    std::string log;
    ASSERT_EQ(vorlent({"-r", "0", "-o", pdf, dir.file(c.name)}, &log), 0) << log;
    ASSERT_TRUE(qpdf_clean(pdf));
    const std::string data = test_support::read_file(pdf);
    // The trailing space keeps a key that merely starts with /SMask from matching.
    EXPECT_EQ(data.find("/SMask ") != std::string::npos, c.soft_mask);
    // Soft masks need PDF 1.4.
    EXPECT_EQ(pdf_header(pdf), c.soft_mask ? "%PDF-1.4" : "%PDF-1.3");
    // Any tolerance above 3 also turns on interior for MuPDF.
    expect_page(pdf, 1, c.grey ? want_grey : want, c.tolerance, c.tolerance > 3);
  }
}

TEST_F(Look, OpaqueSixteenBitAndTiledTiffsAreConverted) {
  const Picture up = quarters(48, 32);
  TiffFixture sixteen;
  sixteen.bits = 16;
  sixteen.compression = COMPRESSION_LZW;
  ASSERT_TRUE(tiff_fixture_write(dir.file("rgb16.tif"), up, {}, sixteen));
  TiffFixture tiled;
  tiled.compression = COMPRESSION_LZW;
  tiled.tile = 16;
  ASSERT_TRUE(tiff_fixture_write(dir.file("tiled.tif"), up, {}, tiled));
  TiffFixture opaque_alpha = tiled;
  opaque_alpha.extra = EXTRASAMPLE_UNASSALPHA;
  // Empty alpha writes 255 everywhere, so this file carries an alpha sample that masks nothing.
  ASSERT_TRUE(tiff_fixture_write(dir.file("opaque-alpha.tif"), up, {}, opaque_alpha));
  const std::string pdf = dir.file("opaque.pdf");
  std::string log;
  ASSERT_EQ(
      vorlent({"-r", "0", "-o", pdf, dir.file("rgb16.tif"), dir.file("tiled.tif"), dir.file("opaque-alpha.tif")}, &log),
      0)
      << log;
  ASSERT_TRUE(qpdf_clean(pdf));
  // One page for each file.
  ASSERT_EQ(page_sizes(pdf).size(), 3u) << log;
  // Fully opaque alpha needs no soft mask, and the file stays 1.3.
  EXPECT_EQ(test_support::read_file(pdf).find("/SMask"), std::string::npos);
  EXPECT_EQ(pdf_header(pdf), "%PDF-1.3");
  for (int page = 1; page <= 3; ++page) expect_page(pdf, page, up, 2, false);
}

// ------------------------------------------------------------- resolution

TEST_F(Look, Jbig2PagesKeepTheirResolution) {
  // Letter is 400 x 300 at 200 dpi; fax is 1728 x 200 at 204 by 98 dpi.
  const Picture letter = corner_blocks(400, 300);
  const Picture fax = corner_blocks(1728, 200);
  ASSERT_TRUE(g4_write(dir.file("letter.tif"), letter, 0, 200, 200));
  ASSERT_TRUE(g4_write(dir.file("fax.tif"), fax, 0, 204, 98));
  // With -r -1 the files' resolutions count: 400 * 72 / 200 = 144, 300 * 72 / 200 = 108, 1728 * 72
  // / 204 = 609.9 and 200 * 72 / 98 = 146.9. With -r 0 a pixel across is one point, and the fax
  // height is stretched by 204 / 98 to keep its shape: 200 * 204 / 98 = 416.3.
  struct Case {
    const char* r;
    double letter_w, letter_h, fax_w, fax_h;
  } cases[] = {{"-1", 144, 108, 1728 * 72.0 / 204, 200 * 72.0 / 98}, {"0", 400, 300, 1728, 200 * 204.0 / 98}};
  for (const Case& c : cases) {
    for (const char* mode : {"0", "2"}) {
      SCOPED_TRACE(std::string("-r ") + c.r + " -n " + mode);
      // Each combination writes its own PDF, for example res-12.pdf for -r -1 -n 2.
      const std::string pdf = dir.file(std::string("res") + c.r + mode + ".pdf");
      std::string log;
      ASSERT_EQ(vorlent({"-r", c.r, "-n", mode, "-o", pdf, dir.file("letter.tif"), dir.file("fax.tif")}, &log), 0)
          << log;
      ASSERT_TRUE(qpdf_clean(pdf));
      const auto sizes = page_sizes(pdf);
      ASSERT_EQ(sizes.size(), 2u);
      EXPECT_NEAR(sizes[0].first, c.letter_w, 0.02);
      EXPECT_NEAR(sizes[0].second, c.letter_h, 0.02);
      EXPECT_NEAR(sizes[1].first, c.fax_w, 0.02);
      EXPECT_NEAR(sizes[1].second, c.fax_h, 0.02);
      // JBIG2 came with PDF 1.4.
      EXPECT_EQ(pdf_header(pdf), std::string(mode) == "2" ? "%PDF-1.4" : "%PDF-1.3");
    }
  }
}

TEST_F(Look, BmpResolutionIsNotRoundedToWholePixelsPerCentimetre) {
  // A 24-bit BMP at 3937 pixels per metre, 100 dpi.
  const int w = 50, h = 30;
  // BMP rows are padded to 4 bytes, so 50 * 3 = 150 becomes 152.
  const int row = (w * 3 + 3) / 4 * 4;
  std::string bmp = "BM";
  // put32 and put16 write little-endian, as BMP headers require.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    for (int i = 0; i < 2; ++i) bmp.push_back(static_cast<char>(v >> (8 * i)));
  };
  // File header: total size, a reserved word, and the pixel data offset 54 (14 + 40 header bytes).
  put32(54 + row * h);
  put32(0);
  put32(54);
  // A BITMAPINFOHEADER of 40 bytes: width, a positive height (rows bottom-up), 1 plane, 24 bits,
  // no compression, and the image size.
  put32(40);
  put32(w);
  put32(h);
  put16(1);
  put16(24);
  put32(0);
  put32(row * h);
  // Horizontal and vertical pixels per metre, followed by zero palette counts.
  put32(3937);
  put32(3937);
  put32(0);
  put32(0);
  // Every pixel is mid grey, because only the page size is checked.
  bmp.append(static_cast<size_t>(row) * h, '\x80');
  test_support::write_file(dir.file("dpi100.bmp"), bmp);
  const std::string pdf = dir.file("bmp.pdf");
  std::string log;
  ASSERT_EQ(vorlent({"-r", "-1", "-o", pdf, dir.file("dpi100.bmp")}, &log), 0) << log;
  const auto sizes = page_sizes(pdf);
  ASSERT_EQ(sizes.size(), 1u) << log;
  EXPECT_NEAR(sizes[0].first, 36.0, 0.01);
  EXPECT_NEAR(sizes[0].second, 21.6, 0.01);
}

// ------------------------------------------------------- converted formats

TEST_F(Look, ConvertedFormatsLookAsOtherReadersShowThem) {
  // Sources made by netpbm from one picture; netpbm reads them back as
  // the reference each page must match.
  const Picture colour = quarters(40, 24);
  const Picture bw = corner_blocks(40, 24);
  ASSERT_TRUE(ppm_write(dir.file("colour.ppm"), colour));
  ASSERT_TRUE(ppm_write(dir.file("bw.ppm"), bw));
  // ppmtopcx writes two colours as one bit in one plane.
  ASSERT_EQ(program_to_file({"ppmtopcx", dir.file("bw.ppm")}, dir.file("bw.pcx")), 0);
  std::string pcx = test_support::read_file(dir.file("bw.pcx"));
  ASSERT_GT(pcx.size(), 128u);
  // ppmtopcx writes to standard output, hence program_to_file. Byte 3 of a PCX header is bits per
  // pixel, and this test needs the one-bit form.
  ASSERT_EQ(static_cast<unsigned char>(pcx[3]), 1u);
  // 72 dpi, so that a page is one point a pixel.
  pcx[12] = pcx[14] = 72;
  // With the high bytes at 13 and 15 cleared, the little-endian resolution fields at 12 and 14
  // read 72.
  pcx[13] = pcx[15] = 0;
  test_support::write_file(dir.file("bw.pcx"), pcx);
  // ppmtotga stores rows bottom-up, as Targa files usually are.
  ASSERT_EQ(program_to_file({"ppmtotga", "-rgb", dir.file("colour.ppm")}, dir.file("up.tga")), 0);
  // Bit 0x20 of byte 17, the image descriptor, marks top-down rows; it must be clear, so the rows
  // are stored bottom-up and must be flipped.
  ASSERT_EQ(static_cast<unsigned char>(test_support::read_file(dir.file("up.tga")).at(17)) & 0x20, 0u);

  struct Case {
    const char* file;
    const char* reader;
    int dpi;        // the page's resolution: drawn one pixel a pixel
    int tolerance;  // colour pages go through JPEG
  } cases[] = {{"bw.pcx", "pcxtoppm", 72, 0}, {"up.tga", "tgatoppm", 300, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // netpbm's own reader decodes each source into the reference picture.
    ASSERT_EQ(program_to_file({c.reader, dir.file(c.file)}, dir.file(std::string(c.file) + ".ppm")), 0);
    const Picture want = ppm_read(dir.file(std::string(c.file) + ".ppm"));
    // A failed read gives width 0 and stops the case here.
    ASSERT_EQ(want.width, 40);
    const std::string pdf = dir.file(std::string(c.file) + ".pdf");
    std::string log;
    ASSERT_EQ(vorlent({"-r", "-1", "-o", pdf, dir.file(c.file)}, &log), 0) << log;
    ASSERT_TRUE(qpdf_clean(pdf));
    // Each page is drawn at its own resolution, so one page pixel is one picture pixel. Lossy
    // cases are compared on interior pixels only.
    expect_page(pdf, 1, want, c.tolerance, c.tolerance > 0, c.dpi);
  }
}

// ----------------------------------------------------------- PDF version

TEST_F(Look, EncryptionWith128BitKeysDeclaresPdf14) {
  // A bilevel page gives a 1.3 file, the starting point for both key lengths.
  ASSERT_TRUE(g4_write(dir.file("page.tif"), corner_blocks(64, 32), 0, 72, 72));
  const std::string pdf = dir.file("plain.pdf");
  ASSERT_EQ(vorlent({"-o", pdf, dir.file("page.tif")}), 0);
  ASSERT_EQ(pdf_header(pdf), "%PDF-1.3");
  for (const char* bits : {"40", "128"}) {
    SCOPED_TRACE(bits);
    const std::string out = dir.file(std::string("enc") + bits + ".pdf");
    // The passwords are passed through the environment.
    ASSERT_EQ(program_run({CRYVELT_TOOL_PATH, "encrypt", "--bits", bits, pdf, out}, nullptr,
                          {"CRYVELT_USER_PASSWORD=user", "CRYVELT_OWNER_PASSWORD=owner"}),
              0);
    // Only the 128-bit key raises the header to 1.4.
    EXPECT_EQ(pdf_header(out), std::string(bits) == "128" ? "%PDF-1.4" : "%PDF-1.3");
    // qpdf must be able to open the result with the user password.
    EXPECT_EQ(program_run({"qpdf", "--check", "--password=user", out}), 0);
  }
}

TEST_F(Look, UpdateWithSoftMaskDeclaresPdf14InTheCatalog) {
  ASSERT_TRUE(g4_write(dir.file("page.tif"), corner_blocks(64, 32), 0, 72, 72));
  const Picture colour = quarters(32, 16);
  // A uniform alpha of 77 means the PNG's page needs a soft mask.
  std::vector<uint8_t> alpha(32 * 16, 77);
  ASSERT_TRUE(png_fixture_write(dir.file("alpha.png"), colour, alpha, false));
  const std::string pdf = dir.file("book.pdf");
  ASSERT_EQ(vorlent({"-r", "0", "-o", pdf, dir.file("page.tif")}), 0);
  ASSERT_EQ(pdf_header(pdf), "%PDF-1.3");
  // Kept so the check below can confirm that the updates only append.
  const std::string before = test_support::read_file(pdf);
  // An update without new features leaves the version alone.
  ASSERT_EQ(vorlent({"-r", "0", "-p", "1", "-o", pdf, dir.file("page.tif")}), 0);
  // Each -p 1 run here adds a page to the existing file, giving 2 and then 3 pages. The bilevel
  // page needs nothing past 1.3, so no /Version entry appears.
  EXPECT_EQ(test_support::read_file(pdf).find("/Version"), std::string::npos);
  std::string log;
  ASSERT_EQ(vorlent({"-r", "0", "-p", "1", "-o", pdf, dir.file("alpha.png")}, &log), 0) << log;
  ASSERT_TRUE(qpdf_clean(pdf));
  const std::string data = test_support::read_file(pdf);
  // compare returns 0 only when the file starts with exactly the earlier bytes.
  EXPECT_EQ(data.compare(0, before.size(), before), 0) << "the update changed earlier bytes";
  // The header cannot change in an update, so the catalog written with the new page declares 1.4,
  // and only once.
  EXPECT_EQ(count_of(data, "/Version/1.4"), 1u);
  std::string json;
  ASSERT_EQ(program_run({"qpdf", "--json=1", "--json-key=objects", pdf}, &json), 0);
  // qpdf's JSON view of the parsed objects must show the catalog's version as well.
  EXPECT_NE(json.find("\"/Version\": \"/1.4\""), std::string::npos);
  ASSERT_EQ(page_sizes(pdf).size(), 3u);
  // The new page is page 3, compared with the PNG drawn over white.
  expect_page(pdf, 3, over_white(colour, alpha), 2, false);
  // A later update finds 1.4 declared and writes no further catalog.
  ASSERT_EQ(vorlent({"-r", "0", "-p", "1", "-o", pdf, dir.file("alpha.png")}), 0);
  ASSERT_TRUE(qpdf_clean(pdf));
  // There is still one declaration after the second update.
  EXPECT_EQ(count_of(test_support::read_file(pdf), "/Version/1.4"), 1u);
}

TEST_F(Look, OutputThatCannotBeRewrittenDeclaresTheVersionInTheCatalog) {
  const Picture colour = quarters(32, 16);
  // Alpha of 128 everywhere needs a soft mask, and so PDF 1.4.
  ASSERT_TRUE(png_fixture_write(dir.file("alpha.png"), colour, std::vector<uint8_t>(32 * 16, 128), false));
  // Written into a pipe: the header is gone before the end is known.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string piped;
  // The drain thread reads while the document writes, because a write into a full pipe would
  // block. The thread ends only at end of file, once no write end of the pipe is open.
  std::thread drain([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) piped.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
  });
  PdfDoc* doc = doc_create();
  // Returns 1 when the document is opened on the descriptor.
  ASSERT_EQ(doc_open_fd(doc, fds[1], "piped"), 1);
  // Each page is handed on at its end, the header with the first.
  for (int page = 0; page < 3; ++page) {
    const int image = image_open_file(doc, "png", dir.file("alpha.png").c_str(), "", 0);
    // A negative handle means the image could not be opened.
    ASSERT_GE(image, 0);
    page_begin(doc, 32, 16);
    image_place(doc, image, 0, 0, 1);
    image_close(doc, image);
    page_end(doc);
  }
  doc_close(doc);
  doc_delete(doc);
  drain.join();
  const std::string pdf = dir.file("piped.pdf");
  test_support::write_file(pdf, piped);
  // The header went out as 1.3 before any soft mask was seen and cannot be taken back, so the 1.4
  // sits in the catalog, once.
  EXPECT_EQ(pdf_header(pdf), "%PDF-1.3");
  EXPECT_EQ(count_of(piped, "/Version/1.4"), 1u);
  EXPECT_TRUE(qpdf_clean(pdf));
  // Into a file the header itself is rewritten, and the catalog says nothing.
  const std::string file = dir.file("file.pdf");
  doc = doc_create();
  ASSERT_EQ(doc_open_file(doc, file.c_str()), 1);
  for (int page = 0; page < 3; ++page) {
    const int image = image_open_file(doc, "png", dir.file("alpha.png").c_str(), "", 0);
    page_begin(doc, 32, 16);
    image_place(doc, image, 0, 0, 1);
    image_close(doc, image);
    page_end(doc);
  }
  doc_close(doc);
  doc_delete(doc);
  // A file can be rewritten, so the header itself carries 1.4 and the catalog has no /Version.
  EXPECT_EQ(pdf_header(file), "%PDF-1.4");
  EXPECT_EQ(test_support::read_file(file).find("/Version"), std::string::npos);
  EXPECT_TRUE(qpdf_clean(file));
}

}  // namespace

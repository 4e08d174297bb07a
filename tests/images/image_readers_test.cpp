// The image readers end to end: each fixture is written to a PDF through the
// library, then pdfimages must report the expected filter, size and colour
// space and pdftoppm must render the source pixels (exactly, or within a
// tolerance for JPEG).
#include "tests/images/fixtures.h"

#include "pdfwriter/pdfwriter.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdlib>
#include <functional>

namespace {

// One row of expectations for convert: enc, color and bpc are compared with fields 8, 5 and 7 of
// each pdfimages row. images counts the rows left after soft masks are dropped, and the heights of
// those rows must add up to the source height.
struct Expect {
  std::string enc;    // pdfimages "enc": ccitt, image (Flate), lzw, runlength? (listed as image), jpeg, jbig2
  std::string color;  // gray, rgb, cmyk, index
  int bpc;
  int images = 1;  // image objects (strips)
};

// Each test gets its own TempDir, so file names only need to be unique within a test. convert
// returns the PDF path that expect_pixels then renders.
class ImageReaders : public ::testing::Test {
 protected:
  TempDir dir;

  // Writes the file to its own PDF and checks pdfimages' view of it.
  std::string convert(const std::string& type, const std::string& file, const Expect& e, int width, int height) {
    // The PDF is named after its input with ".pdf" appended, so converting the same file twice
    // overwrites the earlier output.
    std::string pdf = file + ".pdf";
    // A refused file comes back as -1. at(0) reports an empty result as an exception instead of
    // reading past the end.
    std::vector<int> handles = pdf_write_images(pdf, {{type, file}});
    // EXPECT, not ASSERT: a refused file still runs the checks below, and the row count and height
    // then fail as well.
    EXPECT_GE(handles.at(0), 0) << file;
    std::string report;
    EXPECT_TRUE(test_support::qpdf_check(pdf, &report)) << report;
    auto rows = pdf_images_list(pdf);
    // A soft mask is listed as an image of its own.
    std::erase_if(rows, [](const auto& row) { return row.size() > 2 && row[2] == "smask"; });
    // Soft masks were removed above, so an RGBA PNG counts as one image, as in its Expect.
    EXPECT_EQ(rows.size(), static_cast<size_t>(e.images)) << file;
    int total_height = 0;
    // Strips become separate image objects, so widths and colours are checked on every row while
    // only the heights are summed.
    for (const auto& row : rows) {
      // A row with fewer than nine fields is skipped and adds nothing to total_height. The height
      // check below then catches it.
      if (row.size() < 9) continue;
      EXPECT_EQ(row[3], std::to_string(width)) << file;
      // For example, 100 rows with 64 rows per strip are listed as 64 and 36, which sum to 100.
      total_height += std::atoi(row[4].c_str());
      EXPECT_EQ(row[5], e.color) << file;
      EXPECT_EQ(row[7], std::to_string(e.bpc)) << file;
      // pdfimages lists LZW data as "image": the filter is looked up in the file.
      EXPECT_EQ(row[8], e.enc == "lzw" ? "image" : e.enc) << file;
    }
    // pdfimages cannot show LZW, so the filter name itself is searched for in the raw PDF bytes.
    if (e.enc == "lzw") {
      EXPECT_NE(file_read(pdf).find("/Filter[/LZWDecode]"), std::string::npos) << file;
    }
    EXPECT_EQ(total_height, height) << file;
    return pdf;
  }

  // Renders page 1 and compares it with the expected pixels.
  void expect_pixels(const std::string& pdf, const Raster& want, int tolerance = 0) {
    // The render is grey only when want has one channel and RGB otherwise. want must therefore
    // hold 1 or 3 channels so that its bytes line up with got's.
    Raster got = pdf_render(pdf, 1, want.channels == 1);
    ASSERT_EQ(got.width, want.width) << pdf;
    ASSERT_EQ(got.height, want.height) << pdf;
    // Every sample outside the tolerance is counted, but only the first one is described, so a
    // wholly wrong image gives one short message.
    int bad = 0;
    std::string first;
    for (size_t i = 0; i < want.pixels.size(); ++i) {
      if (std::abs(int(got.pixels[i]) - int(want.pixels[i])) > tolerance) {
        if (bad++ == 0) {
          // i is a byte index, so dividing by the channel count gives the pixel. For example, with
          // width 61 and 3 channels, i = 200 gives pixel 66, which is x=5, y=1.
          size_t px = i / want.channels;
          first = "x=" + std::to_string(px % want.width) + " y=" + std::to_string(px / want.width) + " got " +
                  std::to_string(got.pixels[i]) + " want " + std::to_string(want.pixels[i]);
        }
      }
    }
    EXPECT_EQ(bad, 0) << pdf << ": first difference " << first;
  }
};

// Palette of `n` distinct colours and the RGB raster the indices stand for.
std::vector<uint8_t> make_palette(int n) {
  // Each component is cast to uint8_t and wraps modulo 256. For example, i = 7 gives 259 → 3, 178,
  // and 692 → 180. Because 37 is odd, i*37 alone differs for every i below 256.
  std::vector<uint8_t> p;
  for (int i = 0; i < n; ++i) {
    p.push_back(static_cast<uint8_t>(i * 37));
    p.push_back(static_cast<uint8_t>(255 - i * 11));
    p.push_back(static_cast<uint8_t>(i * 97 + 13));
  }
  return p;
}

// An index equal to transparent becomes white, as the page shows through a masked pixel. The
// default of -1 never equals a byte, so nothing turns white unless an index is given. palette
// needs 3 bytes for every index that occurs.
Raster apply_palette(const Raster& idx, const std::vector<uint8_t>& palette, int transparent = -1) {
  // Aggregate order: width, height, channels, then the zero-filled pixels that the loop
  // overwrites.
  Raster r{idx.width, idx.height, 3, std::vector<uint8_t>(idx.pixels.size() * 3)};
  for (size_t i = 0; i < idx.pixels.size(); ++i)
    for (int c = 0; c < 3; ++c)
      r.pixels[i * 3 + c] = idx.pixels[i] == transparent ? 255 : palette[idx.pixels[i] * 3 + c];
  return r;
}

// Lays out the TIFF ColorMap: all reds, then all greens, then all blues, so entry i of channel c
// is at c*entries + i.
std::vector<uint16_t> tiff_colormap(const std::vector<uint8_t>& palette, int entries, bool sixteen) {
  std::vector<uint16_t> map(static_cast<size_t>(entries) * 3);
  for (int i = 0; i < entries; ++i)
    for (int c = 0; c < 3; ++c) {
      uint16_t v = palette[static_cast<size_t>(i) * 3 + c];
      // Multiplying by 257 spreads a byte over 16 bits (0xAB → 0xABAB, 255 → 65535). Without
      // sixteen, every entry stays at most 255. TiffPalettes expects both maps to render the same
      // colours.
      map[static_cast<size_t>(c) * entries + i] = sixteen ? static_cast<uint16_t>(v * 257) : v;
    }
  return map;
}

// ---------------------------------------------------------------- TIFF

TEST_F(ImageReaders, TiffBilevelCodingsPassThroughAsFax) {
  // 203 is not a multiple of 8, so every 1-bit row ends partway through a byte.
  const Raster bw = raster_bilevel(203, 61);
  struct Row {
    const char* name;
    int compression;
    int photometric;
    int g3;
    int fill_order;
  } rows[] = {
      {"g4-white", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0, 1},
      {"g4-black", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 0, 1},
      {"g4-fill2", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0, 2},
      {"g3-1d", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 0, 1},
      {"g3-2d", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, GROUP3OPT_2DENCODING, 1},
      {"mh", COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISWHITE, 0, 1},
      {"mh-black", COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISBLACK, 0, 1},
  };
  // Each coding is written, converted and checked on its own, with SCOPED_TRACE naming the failing
  // variant.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TiffSpec spec;
    spec.compression = row.compression;
    spec.photometric = row.photometric;
    spec.bits = 1;
    spec.g3_options = row.g3;
    spec.fill_order = row.fill_order;
    std::string file = dir / (std::string(row.name) + ".tif");
    ASSERT_TRUE(tiff_write(file, bw, spec));
    // Every variant must stay CCITT data in the PDF, 1 bit grey, as one image.
    std::string pdf = convert("tiff", file, {"ccitt", "gray", 1}, bw.width, bw.height);
    expect_pixels(pdf, bw);
    std::string data = file_read(pdf);
    // /BlackIs1 true must appear exactly for the min-is-black files, whatever the coding.
    EXPECT_EQ(data.find("/BlackIs1 true") != std::string::npos, row.photometric == PHOTOMETRIC_MINISBLACK);
    // The ink sense is carried by BlackIs1 alone, so none of these files may have a Decode array.
    EXPECT_EQ(data.find("/Decode["), std::string::npos);
  }
}

TEST_F(ImageReaders, TiffLzwDeflatePackBitsPassThrough) {
  // 97 × 41 keeps rows from being whole multiples of any power of two.
  const Raster grey = raster_grey(97, 41);
  const Raster rgb = raster_rgb(97, 41);
  const Raster bw = raster_bilevel(97, 41);
  struct Row {
    const char* name;
    const Raster* raster;
    int compression;
    int photometric;
    int bits;
    int predictor;
    const char* enc;
  } rows[] = {
      {"lzw-grey", &grey, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 8, 1, "lzw"},
      {"lzw-grey-pred", &grey, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 8, 2, "lzw"},
      {"lzw-white", &grey, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 8, 1, "lzw"},
      {"lzw-rgb-pred", &rgb, COMPRESSION_LZW, PHOTOMETRIC_RGB, 8, 2, "lzw"},
      {"zip-grey", &grey, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 8, 1, "image"},
      {"zip-rgb-pred", &rgb, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 8, 2, "image"},
      {"packbits-white-bw", &bw, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 1, 1, "image"},
      {"packbits-rgb", &rgb, COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, 8, 1, "image"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TiffSpec spec;
    spec.compression = row.compression;
    spec.photometric = row.photometric;
    spec.bits = row.bits;
    spec.predictor = row.predictor;
    std::string file = dir / (std::string(row.name) + ".tif");
    ASSERT_TRUE(tiff_write(file, *row.raster, spec));
    // The colour name follows the raster's channel count, and bpc follows the TIFF bits, so 1-bit
    // PackBits must stay 1-bit.
    std::string pdf = convert("tiff", file, {row.enc, row.raster->channels == 3 ? "rgb" : "gray", row.bits},
                              row.raster->width, row.raster->height);
    expect_pixels(pdf, *row.raster);
    std::string data = file_read(pdf);
    // /Decode[1 0] must appear for exactly the min-is-white rows, the 1-bit PackBits one included.
    EXPECT_EQ(data.find("/Decode[1 0]") != std::string::npos, row.photometric == PHOTOMETRIC_MINISWHITE);
    if (row.predictor == 2) {
      EXPECT_NE(data.find("/Predictor 2"), std::string::npos);
    }
    // PackBits data are listed as "image" by pdfimages, so the filter is checked by name in the
    // file.
    if (row.compression == COMPRESSION_PACKBITS) {
      EXPECT_NE(data.find("/RunLengthDecode"), std::string::npos);
    }
  }
}

TEST_F(ImageReaders, TiffDecodedPaths) {
  const Raster bw = raster_bilevel(64, 48);
  const Raster rgb = raster_rgb(64, 48);
  // Min-is-white uncompressed bilevel: decoded to 8-bit grey, no Decode array.
  {
    TiffSpec spec;
    spec.photometric = PHOTOMETRIC_MINISWHITE;
    spec.bits = 1;
    std::string file = dir / "none-white.tif";
    ASSERT_TRUE(tiff_write(file, bw, spec));
    // Uncompressed 1-bit min-is-white comes out as 8-bit grey with the inversion applied to the
    // samples, so a Decode array must not appear.
    std::string pdf = convert("tiff", file, {"image", "gray", 8}, 64, 48);
    expect_pixels(pdf, bw);
    EXPECT_EQ(file_read(pdf).find("/Decode["), std::string::npos);
  }
  // Tiled Group 4: decoded.
  {
    TiffSpec spec;
    spec.compression = COMPRESSION_CCITTFAX4;
    spec.photometric = PHOTOMETRIC_MINISWHITE;
    spec.bits = 1;
    // 16-pixel tiles cut the 64 × 48 image into 4 × 3 tiles. The result is still one decoded image
    // of the full size.
    spec.tile = 16;
    std::string file = dir / "tiled-g4.tif";
    ASSERT_TRUE(tiff_write(file, bw, spec));
    expect_pixels(convert("tiff", file, {"image", "gray", 8}, 64, 48), bw);
  }
  // RGB with alpha (PackBits): decoded, the alpha dropped.
  {
    // RGBA built from rgb with every alpha 255. The page must therefore match rgb exactly once the
    // alpha is dropped.
    Raster rgba{64, 48, 4, {}};
    for (size_t i = 0; i < rgb.pixels.size() / 3; ++i) {
      rgba.pixels.insert(rgba.pixels.end(), rgb.pixels.begin() + static_cast<long>(i * 3),
                         rgb.pixels.begin() + static_cast<long>(i * 3 + 3));
      rgba.pixels.push_back(255);
    }
    TiffSpec spec;
    spec.compression = COMPRESSION_PACKBITS;
    spec.photometric = PHOTOMETRIC_RGB;
    spec.alpha = true;
    std::string file = dir / "rgba.tif";
    ASSERT_TRUE(tiff_write(file, rgba, spec));
    expect_pixels(convert("tiff", file, {"image", "rgb", 8}, 64, 48), rgb);
  }
}

TEST_F(ImageReaders, TiffPalettes) {
  // 4 depths × 2 map widths × 2 compressions make 16 files. Each name carries all three so that
  // none overwrites another.
  for (int bits : {1, 2, 4, 8}) {
    for (bool sixteen : {true, false}) {
      SCOPED_TRACE("bits " + std::to_string(bits) + (sixteen ? " 16-bit map" : " 8-bit map"));
      // For example, bits = 4 gives 16 entries, so the map holds 48 values and the indices run
      // 0..15.
      int entries = 1 << bits;
      std::vector<uint8_t> palette = make_palette(entries);
      Raster idx = raster_indexed(72, 30, entries);
      for (int compression : {COMPRESSION_LZW, COMPRESSION_NONE}) {
        TiffSpec spec;
        spec.compression = compression;
        spec.photometric = PHOTOMETRIC_PALETTE;
        spec.bits = bits;
        spec.colormap = tiff_colormap(palette, entries, sixteen);
        std::string file =
            dir / ("pal" + std::to_string(bits) + (sixteen ? "w" : "n") + std::to_string(compression) + ".tif");
        ASSERT_TRUE(tiff_write(file, idx, spec));
        // Passed through as an indexed image; uncompressed ones are decoded to RGB.
        Expect e = compression == COMPRESSION_LZW ? Expect{"lzw", "index", bits} : Expect{"image", "rgb", 8};
        expect_pixels(convert("tiff", file, e, 72, 30), apply_palette(idx, palette));
      }
    }
  }
}

TEST_F(ImageReaders, TiffCmykPassedThroughOrDecodedRendersTheSame) {
  Raster cmyk{40, 20, 4, {}};
  // Each channel gets its own pattern: pixel i, channel c holds (i*(c+3)) & 0xFF. For example, i =
  // 100, c = 0 gives 300 & 255 = 44.
  for (int i = 0; i < 40 * 20; ++i)
    for (int c = 0; c < 4; ++c) cmyk.pixels.push_back(static_cast<uint8_t>((i * (c + 3)) & 0xFF));
  TiffSpec spec;
  spec.photometric = PHOTOMETRIC_SEPARATED;
  spec.ink_set = INKSET_CMYK;
  std::string raw = dir / "cmyk-none.tif";
  ASSERT_TRUE(tiff_write(raw, cmyk, spec));
  spec.compression = COMPRESSION_LZW;
  std::string lzw = dir / "cmyk-lzw.tif";
  ASSERT_TRUE(tiff_write(lzw, cmyk, spec));
  Raster a = pdf_render(convert("tiff", raw, {"image", "cmyk", 8}, 40, 20), 1, false);
  Raster b = pdf_render(convert("tiff", lzw, {"lzw", "cmyk", 8}, 40, 20), 1, false);
  // The render is RGB, so 40 × 20 pixels give 2400 bytes. The two conversions are compared with
  // each other, not with the CMYK input.
  ASSERT_EQ(a.pixels.size(), 40u * 20 * 3);
  EXPECT_EQ(a.pixels, b.pixels);

  // Fewer than 8 bits per sample: refused.
  Raster small{8, 8, 4, std::vector<uint8_t>(8 * 8 * 4, 0)};
  // spec keeps SEPARATED and the CMYK ink set from above, so only the depth changes to 4.
  spec.compression = COMPRESSION_NONE;
  spec.bits = 4;
  std::string four = dir / "cmyk4.tif";
  ASSERT_TRUE(tiff_write(four, small, spec));
  // A refused file comes back from pdf_write_images as -1.
  EXPECT_EQ(pdf_write_images(dir / "cmyk4.pdf", {{"tiff", four}}).at(0), -1);
}

TEST_F(ImageReaders, TiffStripsBecomeImagesDrawnTopToBottom) {
  const Raster grey = raster_grey(50, 100);
  TiffSpec spec;
  spec.compression = COMPRESSION_LZW;
  spec.rows_per_strip = 64;
  std::string file = dir / "strips.tif";
  ASSERT_TRUE(tiff_write(file, grey, spec));
  // The fourth field of the Expect is 2: 100 rows at 64 per strip become two image objects.
  std::string pdf = convert("tiff", file, {"lzw", "gray", 8, 2}, 50, 100);
  expect_pixels(pdf, grey);
  auto rows = pdf_images_list(pdf);
  ASSERT_EQ(rows.size(), 2u);
  // Strips are listed top first, 64 rows and then the remaining 36.
  EXPECT_EQ(rows[0][4], "64");
  EXPECT_EQ(rows[1][4], "36");
}

TEST_F(ImageReaders, TiffRefusals) {
  const Raster grey = raster_grey(32, 32);
  // Predictor 3 (floating point) on 8-bit data: written as predictor 2,
  // then the tag's value patched.
  TiffSpec predictor;
  predictor.compression = COMPRESSION_ADOBE_DEFLATE;
  predictor.predictor = 2;
  ASSERT_TRUE(tiff_write(dir / "pred3.tif", grey, predictor));
  std::string data = file_read(dir / "pred3.tif");
  // The 10-byte entry written for the predictor of 2. Its ninth byte holds the 2.
  const std::string entry("\x3D\x01\x03\x00\x01\x00\x00\x00\x02\x00", 10);
  size_t at = data.find(entry);
  ASSERT_NE(at, std::string::npos);
  // at + 8 is the byte that held 2 in the search string. Only it changes, so the rest of the file
  // stays valid.
  data[at + 8] = 3;
  FILE* f = fopen((dir / "pred3.tif").c_str(), "wb");
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  std::vector<int> got = pdf_write_images(dir / "refused.pdf", {{"tiff", dir / "pred3.tif"}});
  // The patched file must be refused, giving exactly one -1.
  EXPECT_EQ(got, (std::vector<int>{-1}));
}

TEST_F(ImageReaders, ResolutionFromTiffUnits) {
  struct Row {
    int unit;
    float want;
  } rows[] = {{RESUNIT_INCH, 100.0f}, {RESUNIT_CENTIMETER, 254.0f}, {RESUNIT_NONE, -100.0f}};
  PdfDoc* doc = doc_create();
  ASSERT_EQ(doc_open_file(doc, (dir / "res.pdf").c_str()), 1);
  for (const Row& row : rows) {
    TiffSpec spec;
    spec.xres = spec.yres = 100.0f;
    spec.res_unit = row.unit;
    std::string file = dir / ("res" + std::to_string(row.unit) + ".tif");
    ASSERT_TRUE(tiff_write(file, raster_grey(8, 8), spec));
    int image = image_open_file(doc, "tiff", file.c_str(), "", 0);
    ASSERT_GE(image, 0);
    // The image number is passed as the float argument of value_get.
    EXPECT_NEAR(value_get(doc, "resx", static_cast<float>(image)), row.want, 0.01);
    EXPECT_NEAR(value_get(doc, "resy", static_cast<float>(image)), row.want, 0.01);
    image_close(doc, image);
  }
  doc_close(doc);
  doc_delete(doc);
}

// ---------------------------------------------------------------- JPEG

TEST_F(ImageReaders, JpegVariantsAreCopiedAsDct) {
  const Raster rgb = raster_rgb(80, 56);
  const Raster grey = raster_grey(80, 56);
  struct Row {
    const char* name;
    const Raster* raster;
    bool progressive;
    const char* color;
  } rows[] = {{"baseline", &rgb, false, "rgb"}, {"progressive", &rgb, true, "rgb"}, {"grey", &grey, false, "gray"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    JpegSpec spec;
    spec.progressive = row.progressive;
    // Unit 1 makes jpeg_write add a JFIF density marker to every variant.
    spec.density_unit = 1;
    std::string file = dir / (std::string(row.name) + ".jpg");
    ASSERT_TRUE(jpeg_write(file, *row.raster, spec));
    std::string pdf = convert("jpeg", file, {"jpeg", row.color, 8}, 80, 56);
    // The file's bytes are in the PDF unchanged.
    EXPECT_NE(file_read(pdf).find(file_read(file)), std::string::npos);
    // The expectation is libjpeg's own decode of the file, with 3 levels of tolerance per sample
    // for differences between decoders.
    expect_pixels(pdf, jpeg_read(file), 3);
  }
}

TEST_F(ImageReaders, JpegCmykInvertedOnlyWithAdobeMarker) {
  // Every CMYK sample is 100, so only the marker differs between the two files.
  Raster cmyk{16, 16, 4, std::vector<uint8_t>(16 * 16 * 4, 100)};
  for (bool adobe : {true, false}) {
    JpegSpec spec;
    spec.adobe = adobe;
    std::string file = dir / (adobe ? "adobe.jpg" : "plain.jpg");
    ASSERT_TRUE(jpeg_write(file, cmyk, spec));
    std::string pdf = convert("jpeg", file, {"jpeg", "cmyk", 8}, 16, 16);
    // The inverting Decode array must appear exactly when the file has the Adobe marker.
    EXPECT_EQ(file_read(pdf).find("/Decode[1 0 1 0 1 0 1 0]") != std::string::npos, adobe);
  }
}

TEST_F(ImageReaders, JpegResolutionAndPreamble) {
  PdfDoc* doc = doc_create();
  ASSERT_EQ(doc_open_file(doc, (dir / "jres.pdf").c_str()), 1);
  // Returns false when the library refuses the file. Otherwise it reads resx and resy for the
  // handle and closes it, so the handles do not pile up.
  auto resolution = [&](const std::string& file, float* rx, float* ry) {
    int image = image_open_file(doc, "jpeg", file.c_str(), "", 0);
    if (image < 0) return false;
    *rx = value_get(doc, "resx", static_cast<float>(image));
    *ry = value_get(doc, "resy", static_cast<float>(image));
    image_close(doc, image);
    return true;
  };
  const Raster grey = raster_grey(16, 16);
  struct Row {
    int unit;
    float x, y;
  } rows[] = {{0, -1, -2}, {1, 300, 200}, {2, 300 * 2.54f, 200 * 2.54f}};
  for (const Row& row : rows) {
    JpegSpec spec;
    spec.density_unit = row.unit;
    spec.xdensity = row.unit == 0 ? 1 : 300;
    spec.ydensity = row.unit == 0 ? 2 : 200;
    std::string file = dir / ("u" + std::to_string(row.unit) + ".jpg");
    ASSERT_TRUE(jpeg_write(file, grey, spec));
    float rx = 0, ry = 0;
    ASSERT_TRUE(resolution(file, &rx, &ry));
    EXPECT_NEAR(rx, row.x, 0.01);
    EXPECT_NEAR(ry, row.y, 0.01);
  }

  // Photoshop resolution block (0x03ED) in an APP13 segment: 150.5 x 72 dpi.
  std::string base = file_read(dir / "u1.jpg");
  std::string block = std::string("8BIM\x03\xED", 6) + std::string("\0\0", 2) + std::string("\0\0\0\x10", 4) +
                      std::string("\x00\x96\x80\x00\x00\x01\x00\x01\x00\x48\x00\x00\x00\x01\x00\x01", 16);
  // The 14-byte identifier with its NUL, then the 28-byte block: 42 bytes in all.
  std::string payload = std::string("Photoshop 3.0\0", 14) + block;
  std::string app13 = std::string("\xFF\xED", 2);
  // A JPEG segment length counts its own two bytes but not the marker: 42 + 2 = 44, written high
  // byte first.
  app13 += static_cast<char>((payload.size() + 2) >> 8);
  app13 += static_cast<char>((payload.size() + 2) & 0xFF);
  app13 += payload;
  {
    // The two substrings rejoin the file up to its first \xFF\xDB, so the APP13 segment is placed
    // just before that marker.
    std::string data =
        base.substr(0, 2) + base.substr(2, base.find("\xFF\xDB") - 2) + app13 + base.substr(base.find("\xFF\xDB"));
    FILE* f = fopen((dir / "ps.jpg").c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    float rx = 0, ry = 0;
    ASSERT_TRUE(resolution(dir / "ps.jpg", &rx, &ry));
    EXPECT_NEAR(rx, 150.5, 0.01);
    EXPECT_NEAR(ry, 72, 0.01);
  }
  // A preamble of 600 bytes is accepted, one of 1000 is not; a lossless
  // frame is refused.
  for (int pre : {600, 1000}) {
    // The preamble is filler bytes placed before the file's start marker.
    std::string data = std::string(static_cast<size_t>(pre), 'x') + base;
    std::string file = dir / ("pre" + std::to_string(pre) + ".jpg");
    FILE* f = fopen(file.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    float rx = 0, ry = 0;
    // Only the 600-byte preamble may be opened.
    EXPECT_EQ(resolution(file, &rx, &ry), pre == 600) << pre;
  }
  {
    std::string data = base;
    // \xFF\xC0 is the baseline start-of-frame marker. Rewriting it to \xC3 marks the frame as
    // lossless.
    size_t sof = data.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    data[sof + 1] = '\xC3';
    FILE* f = fopen((dir / "lossless.jpg").c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    float rx = 0, ry = 0;
    EXPECT_FALSE(resolution(dir / "lossless.jpg", &rx, &ry));
  }
  doc_close(doc);
  doc_delete(doc);
}

// ---------------------------------------------------------------- PNG

TEST_F(ImageReaders, PngPassthroughAndDecoding) {
  const Raster grey = raster_grey(61, 33);
  const Raster rgb = raster_rgb(61, 33);
  const Raster bw = raster_bilevel(61, 33);
  std::vector<uint8_t> palette = make_palette(16);
  Raster idx = raster_indexed(61, 33, 16);
  Raster grey_alpha{61, 33, 2, {}};
  Raster rgba{61, 33, 4, {}};
  // The alpha of pixel i is i cast to a byte, so it climbs through 0..255 and wraps. The 2013
  // pixels cover several full ramps, including fully clear and fully opaque pixels.
  for (size_t i = 0; i < grey.pixels.size(); ++i) {
    grey_alpha.pixels.push_back(grey.pixels[i]);
    grey_alpha.pixels.push_back(static_cast<uint8_t>(i));
    rgba.pixels.insert(rgba.pixels.end(), rgb.pixels.begin() + static_cast<long>(i * 3),
                       rgb.pixels.begin() + static_cast<long>(i * 3 + 3));
    rgba.pixels.push_back(static_cast<uint8_t>(i));
  }
  // Alpha becomes a soft mask: the page shows the picture over white.
  auto over_white = [](const Raster& colour, const Raster& with_alpha) {
    Raster out = colour;
    const int n = with_alpha.channels;
    for (size_t p = 0; p < static_cast<size_t>(colour.width) * colour.height; ++p) {
      const int a = with_alpha.pixels[p * n + n - 1];
      for (int c = 0; c < colour.channels; ++c) {
        const int v = colour.pixels[p * colour.channels + c];
        // Blends over white with rounding. For example, v = 100, a = 128 gives (12800 + 32385 +
        // 127) / 255 = 177.
        out.pixels[p * colour.channels + c] = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
      }
    }
    return out;
  };
  struct Row {
    const char* name;
    const Raster* raster;
    PngSpec spec;
    Expect expect;
    bool passthrough;
    Raster want;
  };
  PngSpec pal;
  pal.color_type = PNG_COLOR_TYPE_PALETTE;
  pal.bits = 4;
  pal.palette = palette;
  PngSpec bilevel;
  bilevel.bits = 1;
  PngSpec rgb_spec;
  rgb_spec.color_type = PNG_COLOR_TYPE_RGB;
  PngSpec sixteen;
  sixteen.bits = 16;
  sixteen.sbit = 5;
  PngSpec rgb16 = rgb_spec;
  rgb16.bits = 16;
  PngSpec interlaced_rgb = rgb_spec;
  interlaced_rgb.interlace = true;
  PngSpec interlaced_pal = pal;
  interlaced_pal.interlace = true;
  PngSpec ga;
  ga.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  PngSpec rgba_spec;
  rgba_spec.color_type = PNG_COLOR_TYPE_RGBA;
  PngSpec grey_sbit;
  grey_sbit.sbit = 3;
  // passthrough rows keep the PNG data, marked by /Predictor 15. Rows with 16 bits, interlacing or
  // alpha are decoded to 8-bit data.
  std::vector<Row> rows = {
      {"grey", &grey, PngSpec{}, {"image", "gray", 8}, true, grey},
      {"grey-sbit", &grey, grey_sbit, {"image", "gray", 8}, true, grey},
      {"bilevel", &bw, bilevel, {"image", "gray", 1}, true, bw},
      {"rgb", &rgb, rgb_spec, {"image", "rgb", 8}, true, rgb},
      {"palette", &idx, pal, {"image", "index", 4}, true, apply_palette(idx, palette)},
      {"grey16-sbit", &grey, sixteen, {"image", "gray", 8}, false, grey},
      {"rgb16", &rgb, rgb16, {"image", "rgb", 8}, false, rgb},
      {"interlaced-rgb", &rgb, interlaced_rgb, {"image", "rgb", 8}, false, rgb},
      {"interlaced-palette", &idx, interlaced_pal, {"image", "index", 4}, false, apply_palette(idx, palette)},
      {"grey-alpha", &grey_alpha, ga, {"image", "gray", 8}, false, over_white(grey, grey_alpha)},
      {"rgba", &rgba, rgba_spec, {"image", "rgb", 8}, false, over_white(rgb, rgba)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string file = dir / (std::string(row.name) + ".png");
    ASSERT_TRUE(png_write(file, *row.raster, row.spec));
    std::string pdf = convert("png", file, row.expect, 61, 33);
    // Only the grey+alpha and RGBA types carry the alpha bit. They get a soft mask and 2 levels of
    // tolerance for blending.
    const bool alpha = row.spec.color_type & PNG_COLOR_MASK_ALPHA;
    expect_pixels(pdf, row.want, alpha ? 2 : 0);
    EXPECT_EQ(file_read(pdf).find("/SMask ") != std::string::npos, alpha);
    std::string data = file_read(pdf);
    EXPECT_EQ(data.find("/Predictor 15") != std::string::npos, row.passthrough);
    if (row.spec.color_type == PNG_COLOR_TYPE_RGB && row.passthrough) {
      EXPECT_NE(data.find("/Colors 3"), std::string::npos);
    }
  }
}

TEST_F(ImageReaders, PngTransparencyBecomesColourKey) {
  std::vector<uint8_t> palette = make_palette(16);
  Raster idx = raster_indexed(30, 20, 16);
  PngSpec pal;
  pal.color_type = PNG_COLOR_TYPE_PALETTE;
  pal.bits = 8;
  pal.palette = palette;
  // The entries give alphas for indices 0..5. Index 5 is the only fully clear one, and later
  // indices are opaque.
  pal.trns = {255, 255, 255, 255, 255, 0};  // one fully transparent entry: index 5
  std::string file = dir / "trns-pal.png";
  ASSERT_TRUE(png_write(file, idx, pal));
  std::string pdf = convert("png", file, {"image", "index", 8}, 30, 20);
  // A single fully transparent entry becomes a colour-key range with no soft mask.
  EXPECT_NE(file_read(pdf).find("/Mask[5 5]"), std::string::npos);
  EXPECT_EQ(file_read(pdf).find("/SMask"), std::string::npos);
  expect_pixels(pdf, apply_palette(idx, palette, 5));

  // Partial alpha in the palette: a soft mask, the page as over white.
  pal.trns = {255, 255, 200, 255, 255, 40, 10};
  ASSERT_TRUE(png_write(dir / "alpha-pal.png", idx, pal));
  pdf = convert("png", dir / "alpha-pal.png", {"image", "index", 8}, 30, 20);
  EXPECT_EQ(file_read(pdf).find("/Mask["), std::string::npos);
  EXPECT_NE(file_read(pdf).find("/SMask "), std::string::npos);
  Raster over = apply_palette(idx, palette);
  for (size_t p = 0; p < idx.pixels.size(); ++p) {
    const int i = idx.pixels[p];
    // Indices past the end of trns are opaque, as in PNG.
    const int a = i < static_cast<int>(pal.trns.size()) ? pal.trns[i] : 255;
    for (int c = 0; c < 3; ++c) {
      uint8_t& v = over.pixels[p * 3 + c];
      v = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
    }
  }
  expect_pixels(pdf, over, 2);

  Raster grey = raster_grey(30, 20);
  PngSpec key;
  key.trns_gray = 21;
  ASSERT_TRUE(png_write(dir / "trns-grey.png", grey, key));
  EXPECT_NE(file_read(convert("png", dir / "trns-grey.png", {"image", "gray", 8}, 30, 20)).find("/Mask[21 21]"),
            std::string::npos);
  key.bits = 16;
  // 0x1515 keeps 0x15 = 21 after stripping, so the same key range is expected as for the 8-bit
  // file.
  key.trns_gray = 0x1515;  // the byte kept when stripping to 8 bits
  ASSERT_TRUE(png_write(dir / "trns-grey16.png", grey, key));
  EXPECT_NE(file_read(convert("png", dir / "trns-grey16.png", {"image", "gray", 8}, 30, 20)).find("/Mask[21 21]"),
            std::string::npos);
  // Without tRNS there is no key.
  ASSERT_TRUE(png_write(dir / "plain.png", grey, PngSpec{}));
  // No /Mask of any kind, neither a key nor a soft mask, without tRNS.
  EXPECT_EQ(file_read(convert("png", dir / "plain.png", {"image", "gray", 8}, 30, 20)).find("/Mask"),
            std::string::npos);
}

// ---------------------------------------------------------------- GIF

TEST_F(ImageReaders, GifCodesRepackedAsLzw) {
  // 256 entries, so any index from noise has a colour.
  std::vector<uint8_t> palette = make_palette(256);
  // Noise fills the code table, so the encoder emits clear codes mid-stream.
  Raster noise = raster_noise(150, 120, 7);
  ASSERT_TRUE(gif_write(dir / "noise.gif", noise, palette));
  std::string pdf = convert("gif", dir / "noise.gif", {"lzw", "index", 8}, 150, 120);
  // The GIF codes are kept, declared with /EarlyChange 0.
  EXPECT_NE(file_read(pdf).find("/EarlyChange 0"), std::string::npos);
  expect_pixels(pdf, apply_palette(noise, palette));

  Raster idx = raster_indexed(77, 45, 9);
  ASSERT_TRUE(gif_write(dir / "trans.gif", idx, palette, 4));
  pdf = convert("gif", dir / "trans.gif", {"lzw", "index", 8}, 77, 45);
  // Transparent index 4 becomes the key range [4 4] and renders white.
  EXPECT_NE(file_read(pdf).find("/Mask[4 4]"), std::string::npos);
  expect_pixels(pdf, apply_palette(idx, palette, 4));

  // No colour table at all: the indices are grey levels.
  ASSERT_TRUE(gif_write(dir / "notable.gif", idx, {}, -1, false));
  Raster grey_levels = idx;
  expect_pixels(convert("gif", dir / "notable.gif", {"lzw", "index", 8}, 77, 45), apply_palette(idx, [] {
                  std::vector<uint8_t> ramp;
                  for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
                  return ramp;
                }()));

  // Interlaced and 7-bit code size: refused.
  ASSERT_TRUE(gif_write(dir / "interlaced.gif", idx, palette, -1, true, true));
  ASSERT_TRUE(gif_write(dir / "code7.gif", idx, palette, -1, true, false, 7));
  // Both files are refused, each returning -1.
  EXPECT_EQ(pdf_write_images(dir / "refused.pdf", {{"gif", dir / "interlaced.gif"}, {"gif", dir / "code7.gif"}}),
            (std::vector<int>{-1, -1}));
}

// ---------------------------------------------------------------- JBIG2

TEST_F(ImageReaders, Jbig2StreamsTakenFromPdf) {
  const Raster bw = raster_bilevel(120, 70);
  TiffSpec spec;
  spec.compression = COMPRESSION_CCITTFAX4;
  spec.photometric = PHOTOMETRIC_MINISWHITE;
  spec.bits = 1;
  ASSERT_TRUE(tiff_write(dir / "page.tif", bw, spec));
  std::string messages;
  // The program at KERNEL_PATH turns the TIFF into page.jb2. A non-zero exit stops the test with
  // its messages.
  ASSERT_EQ(test_support::run({KERNEL_PATH, "-o", dir / "page.jb2", dir / "page.tif"}, &messages), 0) << messages;
  std::string pdf = convert("jb2", dir / "page.jb2", {"jbig2", "gray", 1}, 120, 70);
  // Without globals, the stream gets an empty DecodeParms dictionary.
  EXPECT_NE(file_read(pdf).find("/DecodeParms[<<>>]"), std::string::npos);
  expect_pixels(pdf, bw);

  // The same stream with a globals stream (a comment segment) referenced.
  std::string jb2 = file_read(dir / "page.jb2");
  size_t s = jb2.find("stream", jb2.find("/JBIG2Decode"));
  // Skips the 6-byte keyword, an optional CR, then one more byte for the line end. "stream\r\n"
  // puts the start at s + 8 and "stream\n" at s + 7.
  size_t start = s + 6 + (jb2[s + 6] == '\r') + 1;
  size_t end = jb2.find("endstream", start);
  std::string data = jb2.substr(start, end - start);
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
  // Segment 0: extension (type 62), page 0, 8 bytes: comment type and text.
  std::string globals = std::string("\0\0\0\0\x3E\0\0\0\0\0\x08\x20\0\0\0ab\0\0", 19);
  // A minimal two-object file: object 1 is the image, and its DecodeParms names object 2 as the
  // globals. Each /Length is the exact byte count of its data.
  std::string handmade =
      "%PDF-1.4\n1 0 obj\n<</Type/XObject/Subtype/Image/Width 120 /Height 70 "
      "/ColorSpace/DeviceGray/BitsPerComponent 1/Filter/JBIG2Decode"
      "/DecodeParms<</JBIG2Globals 2 0 R>>/Length " +
      std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream\nendobj\n2 0 obj\n<</Length " +
      std::to_string(globals.size()) + ">>\nstream\n" + globals + "\nendstream\nendobj\n";
  FILE* f = fopen((dir / "globals.jb2").c_str(), "wb");
  fwrite(handmade.data(), 1, handmade.size(), f);
  fclose(f);
  pdf = convert("jb2", dir / "globals.jb2", {"jbig2", "gray", 1}, 120, 70);
  std::string out = file_read(pdf);
  EXPECT_NE(out.find("/JBIG2Globals"), std::string::npos);
  // The globals bytes must reach the output unchanged.
  EXPECT_NE(out.find(globals), std::string::npos);
  expect_pixels(pdf, bw);
}

// ---------------------------------------------------------------- table

TEST_F(ImageReaders, TableGrowsAndSlotsAreReused) {
  const Raster grey = raster_grey(4, 4);
  ASSERT_TRUE(png_write(dir / "tiny.png", grey, PngSpec{}));
  PdfDoc* doc = doc_create();
  ASSERT_EQ(doc_open_file(doc, (dir / "table.pdf").c_str()), 1);
  std::vector<int> handles;
  // 129 opens. Handles are expected as 0..128 in order, so the table must grow past 128 entries.
  for (int i = 0; i < 129; ++i) handles.push_back(image_open_file(doc, "png", (dir / "tiny.png").c_str(), "", 0));
  for (int i = 0; i < 129; ++i) EXPECT_EQ(handles[i], i);
  image_close(doc, 7);
  // The lowest free slot, 7, is reused, and the type name is matched without regard to case.
  EXPECT_EQ(image_open_file(doc, "PNG", (dir / "tiny.png").c_str(), "", 0), 7);
  // An unknown type gives -1 without using a slot.
  EXPECT_EQ(image_open_file(doc, "bmp", (dir / "tiny.png").c_str(), "", 0), -1);
  // Handle 128 is the last one opened, from the 4-pixel-wide PNG.
  EXPECT_EQ(value_get(doc, "imagewidth", 128), 4.0f);
  page_begin(doc, 10, 10);
  image_place(doc, 3, 0, 0, 1);
  image_place(doc, 3, 5, 5, 1);
  page_end(doc);
  page_begin(doc, 10, 10);
  page_end(doc);
  doc_close(doc);
  doc_delete(doc);
  std::string report;
  EXPECT_TRUE(test_support::qpdf_check(dir / "table.pdf", &report)) << report;
  // Uncompressed copy, to read the content streams.
  test_support::run({"qpdf", "--qdf", dir / "table.pdf", dir / "table-qdf.pdf"}, &report);
  std::string data = file_read(dir / "table-qdf.pdf");
  // Two draws of the same image on page 1, one resource entry; none on page 2.
  size_t first = data.find("/I3 Do");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(data.find("/I3 Do", first + 1), std::string::npos);
  size_t xobject = data.find("/XObject <<");
  ASSERT_NE(xobject, std::string::npos);
  // A second "/XObject <<" would mean an extra resource dictionary, for example on page 2, which
  // draws nothing.
  EXPECT_EQ(data.find("/XObject <<", xobject + 1), std::string::npos);
}

}  // namespace

// The image converter stand-ins: the `_convert` program and libImgDll.so,
// each run as the engine runs them (child process, dlopen).
#include "tests/standins/magick_fixtures.h"
#include "tests/standins/test_support.h"
#include "common/image_limits.h"
#include "tools/convert/image_convert.h"
#include "tools/convert/imgdll.h"
#include "tools/convert/magick_io.h"
#include "tools/convert/source_format.h"

#include <Magick++.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

using namespace standins_test;

namespace {

// Appends v little-endian, low byte first. put32 writes its two 16-bit halves low half first, the
// way BMP headers store numbers.
void put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); }
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

// A BMP with a 40-byte info header at the given depth, bottom row first.
void write_bmp(const std::string& path, int bpp, int count) {
  const auto px = pattern(count);
  std::vector<Rgb> palette;
  // Depths up to 8 use a palette. A bilevel page gets colours[5] then colours[3], and other pages
  // get the first count colours.
  if (bpp <= 8) {
    if (count == 2)
      palette = {colours[5], colours[3]};
    else
      palette.assign(colours, colours + count);
  }
  // Rows are padded to 4-byte multiples: 24 bpp at width 10 gives ((240 + 31) / 32) * 4 = 32
  // bytes.
  const uint32_t row = ((bpp * W + 31) / 32) * 4;
  // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes per palette
  // entry.
  const uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(palette.size());
  std::string s = "BM";
  put32(s, offset + row * H), put32(s, 0), put32(s, offset);
  // A positive height marks the rows as stored bottom row first, and a compression value of 0
  // means none.
  put32(s, 40), put32(s, W), put32(s, H), put16(s, 1), put16(s, bpp), put32(s, 0), put32(s, row * H);
  put32(s, 3780), put32(s, 3780), put32(s, static_cast<uint32_t>(palette.size())), put32(s, 0);
  // Each palette entry is blue, green, red and a zero byte.
  for (const auto& c : palette) s += char(c[2]), s += char(c[1]), s += char(c[0]), s += '\0';
  for (int y = H - 1; y >= 0; --y) {
    std::string r(row, '\0');
    for (int x = 0; x < W; ++x) {
      const Rgb& c = px[y * W + x];
      int idx = 0;
      // A pixel takes the last palette entry equal to it, or index 0 if none matches.
      for (std::size_t i = 0; i < palette.size(); ++i)
        if (palette[i] == c) idx = static_cast<int>(i);
      // At 1 bpp the leftmost pixel is the high bit; at 4 bpp it is the high nibble.
      if (bpp == 1) r[x / 8] = char(r[x / 8] | idx << (7 - x % 8));
      if (bpp == 4) r[x / 2] = char(r[x / 2] | idx << (x % 2 ? 0 : 4));
      if (bpp == 8) r[x] = char(idx);
      // Both 24 and 32 bpp store blue, green, red, and the fourth byte of a 32-bit pixel stays
      // zero.
      if (bpp >= 24) {
        const int n = bpp / 8;
        r[x * n] = char(c[2]), r[x * n + 1] = char(c[1]), r[x * n + 2] = char(c[0]);
      }
    }
    s += r;
  }
  write_file(path, s);
}

// Writes the pattern with ImageMagick in the format given by the extension.
void write_magick(const std::string& path, int count) {
  // Two colours are written as a bilevel image, and PCX or Targa as a palette image, so those
  // sources carry indexed pixels.
  Magick::Image img = magick_image(pattern(count), W, H);
  if (count == 2) {
    img.type(Magick::BilevelType);
  } else if (path.ends_with(".pcx") || path.ends_with(".tga")) {
    img.type(Magick::PaletteType);
  }
  // ImageMagick stores Targa rows top row first, which only a header with
  // a top-left origin describes; without it other readers (and the
  // converter, which honours the origin) see the picture upside down.
  if (path.ends_with(".tga")) img.orientation(Magick::TopLeftOrientation);
  img.write(path);
}

// Reads the compression tag of the first directory, or returns -1 if the file cannot be opened.
int tiff_compression(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return -1;
  uint16_t c = 0;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &c);
  TIFFClose(tif);
  return c;
}

// The library and its ImgDll_Convert entry are loaded once per suite, after ImageMagick is
// initialised, and shared through static members. Each test gets its own TempDir.
class ConvertTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Magick::InitializeMagick(nullptr);
    lib_ = dlopen(IMGDLL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    convert_ = reinterpret_cast<ImgDllConvertFn>(dlsym(lib_, "ImgDll_Convert"));
    ASSERT_NE(convert_, nullptr);
  }
  static void TearDownTestSuite() { dlclose(lib_); }

  // Converts with both the program and the library; returns the library's
  // result and expects the program to agree on success or failure.
  int convert_both(const std::string& src, const std::string& prog_dst, const std::string& lib_dst) {
    const int exit_code = run({CONVERT_PATH, src, prog_dst});
    const int result = convert_(src.c_str(), lib_dst.c_str());
    // Success means exit code 0 from the program and a positive count of written images from the
    // library.
    EXPECT_EQ(exit_code == 0, result > 0) << "exit " << exit_code << ", result " << result;
    return result;
  }

  TempDir dir_;
  static inline void* lib_ = nullptr;
  static inline ImgDllConvertFn convert_ = nullptr;
};

// Every source goes to TIFF, JPEG and BMP through both converters. Lossless outputs must match the
// pattern exactly, and JPEG outputs must stay within a difference of 12.
TEST_F(ConvertTest, EverySourceFormatBecomesTiffJpegOrBmpWithItsPixels) {
  struct Source {
    const char* name;
    int colours;
    std::function<void(const std::string&)> make;
  };
  const Source sources[] = {
      {"bmp1.bmp", 2, [](const std::string& p) { write_bmp(p, 1, 2); }},
      {"bmp4.bmp", 6, [](const std::string& p) { write_bmp(p, 4, 6); }},
      {"bmp8.bmp", 6, [](const std::string& p) { write_bmp(p, 8, 6); }},
      {"bmp24.bmp", 6, [](const std::string& p) { write_bmp(p, 24, 6); }},
      {"bmp32.bmp", 6, [](const std::string& p) { write_bmp(p, 32, 6); }},
      {"pic.pcx", 6, [](const std::string& p) { write_magick(p, 6); }},
      {"pic.tga", 6, [](const std::string& p) { write_magick(p, 6); }},
      {"pic.ppm", 6, [](const std::string& p) { write_magick(p, 6); }},
      {"pic.psd", 6, [](const std::string& p) { write_magick(p, 6); }},
      {"pic.xbm", 2, [](const std::string& p) { write_magick(p, 2); }},
  };
  for (const auto& source : sources) {
    const std::string src = dir_.file(source.name);
    source.make(src);
    const auto expected = pattern(source.colours);
    for (const std::string ext : {"tif", "jpg", "bmp"}) {
      SCOPED_TRACE(std::string(source.name) + " -> " + ext);
      const std::string prog_dst = dir_.file(std::string("prog_") + source.name + "." + ext);
      const std::string lib_dst = dir_.file(std::string("lib_") + source.name + "." + ext);
      ASSERT_EQ(convert_both(src, prog_dst, lib_dst), 1);
      for (const auto& dst : {prog_dst, lib_dst}) {
        const double diff = pixel_difference(read_pixels(dst), expected);
        if (ext == "jpg") {
          EXPECT_LT(diff, 12.0);
        } else {
          EXPECT_EQ(diff, 0.0);
        }
      }
      const bool bilevel = source.colours == 2;
      if (ext == "tif") {
        // Bilevel pages must be written as CCITT Group 4 TIFF and all others as LZW.
        EXPECT_EQ(tiff_compression(lib_dst), bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
      }
      if (ext == "bmp") {
        // A plain 40-byte info header, and one bit per pixel for a bilevel page.
        const std::string bmp = read_file(lib_dst);
        // Byte 14 starts the info header's size field and byte 28 holds the low byte of its bit
        // count, so at least 30 bytes must be present.
        ASSERT_GE(bmp.size(), 30u);
        EXPECT_EQ(uint8_t(bmp[14]), 40);
        if (bilevel) {
          EXPECT_EQ(uint8_t(bmp[28]), 1);
        }
      }
    }
  }
}

TEST_F(ConvertTest, MultiImageSourceWritesNumberedFiles) {
  // A two-page DCX into a name ending in digits.
  std::list<Magick::Image> pages{Magick::Image(Magick::Geometry(20, 10), "red"),
                                 Magick::Image(Magick::Geometry(30, 12), "blue")};
  for (auto& p : pages) p.type(Magick::PaletteType);
  Magick::writeImages(pages.begin(), pages.end(), dir_.file("two.dcx"), true);
  // The library returns 2, one per page. Page one keeps the given name, and page two raises its
  // last digit run from 09 to 10.
  EXPECT_EQ(convert_both(dir_.file("two.dcx"), dir_.file("p_09.tif"), dir_.file("l_09.tif")), 2);
  for (const char* prefix : {"p_", "l_"}) {
    int w = 0, h = 0;
    EXPECT_EQ(read_pixels(dir_.file(std::string(prefix) + "09.tif"), &w, &h)[0], (Rgb{255, 0, 0}));
    EXPECT_EQ(w, 20);
    EXPECT_EQ(read_pixels(dir_.file(std::string(prefix) + "10.tif"), &w, &h)[0], (Rgb{0, 0, 255}));
    EXPECT_EQ(h, 12);
    // There are only two pages, so no file numbered 11 may appear.
    EXPECT_FALSE(std::filesystem::exists(dir_.file(std::string(prefix) + "11.tif")));
  }

  // A three-frame GIF into a name without digits.
  std::list<Magick::Image> frames{Magick::Image(Magick::Geometry(8, 8), "red"),
                                  Magick::Image(Magick::Geometry(8, 8), "lime"),
                                  Magick::Image(Magick::Geometry(8, 8), "blue")};
  Magick::writeImages(frames.begin(), frames.end(), dir_.file("anim.gif"), true);
  // A name without digits gets the index after its stem: frame.png, frame1.png, frame2.png.
  EXPECT_EQ(convert_(dir_.file("anim.gif").c_str(), dir_.file("frame.png").c_str()), 3);
  EXPECT_EQ(read_pixels(dir_.file("frame.png"))[0], (Rgb{255, 0, 0}));
  EXPECT_EQ(read_pixels(dir_.file("frame1.png"))[0], (Rgb{0, 255, 0}));
  EXPECT_EQ(read_pixels(dir_.file("frame2.png"))[0], (Rgb{0, 0, 255}));
}

TEST_F(ConvertTest, OtherRasterFormatsConvertAsImageMagickReadsThem) {
  // Written by ImageMagick with the coder named; the extension is what the
  // engine or the desktop passes on.
  const struct {
    const char* name;
    const char* coder;
  } sources[] = {
      {"p.pgm", "PGM"},  {"p.pbm", "PBM"}, {"p.pam", "PAM"}, {"p.pnm", "PPM"},   {"p.pcd", "PCD"},
      {"p.pic", "PICT"}, {"p.gif", "GIF"}, {"p.png", "PNG"}, {"p.tif", "TIFF"},  {"p.jpg", "JPEG"},
      {"p.sgi", "SGI"},  {"p.ras", "SUN"}, {"p.jp2", "JP2"}, {"p.webp", "WEBP"}, {"p.dcx", "DCX"},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    const std::string src = dir_.file(source.name);
    Magick::Image img = magick_image(pattern(6), W, H);
    if (std::string(source.coder) == "PBM") img.type(Magick::BilevelType);
    // The coder prefix fixes the written format, whatever the extension says.
    img.write(std::string(source.coder) + ":" + src);
    Magick::Image expected;
    // The reference is ImageMagick's own reading of the file, so lossy or reduced formats are
    // judged against what they actually hold rather than against the pattern.
    expected.read(std::string(source.coder) + ":" + src);
    expected.colorSpace(Magick::sRGBColorspace);  // Photo CD pictures come in YCC
    expected.write(dir_.file("expected.png"));
    const std::string prog_dst = dir_.file(std::string("prog_") + source.name + ".tif");
    const std::string lib_dst = dir_.file(std::string("lib_") + source.name + ".tif");
    ASSERT_EQ(convert_both(src, prog_dst, lib_dst), 1);
    for (const auto& dst : {prog_dst, lib_dst})
      EXPECT_LT(pixel_difference(read_pixels(dst), read_pixels(dir_.file("expected.png"))), 0.5) << dst;
  }
}

// Files that would make ImageMagick draw, run a script or pull in another
// file: whatever their name, no converter reads them.
TEST_F(ConvertTest, VectorTextAndScriptSourcesAreRefused) {
  // A local picture the hostile files point at.
  const std::string secret = dir_.file("secret.png");
  // The hostile contents below name this existing picture, so a converter that followed them would
  // find something to read and write.
  Magick::Image(Magick::Geometry(W, H), "red").write(secret);
  // An SVG whose image element links to the secret picture by its path.
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"48\" height=\"32\"><image width=\"48\" height=\"32\" xlink:href=\"" +
      secret + "\"/></svg>\n";
  std::string placeable_wmf = "\xD7\xCD\xC6\x9A";
  placeable_wmf += std::string(18, '\0') + std::string("\x01\x00\x09\x00\x00\x03", 6) + std::string(40, '\0');
  // Most names carry a raster extension that the contents do not match, so any refusal must come
  // from the contents and not from the name.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"x.pcx", svg},
      {"svg.tga", svg},
      {"svg.pcd", "\xEF\xBB\xBF" + svg},
      {"draw.pcx", "viewbox 0 0 48 32\nimage over 0,0 48,32 '" + secret + "'\n"},
      {"script.gif", "<?xml version=\"1.0\"?>\n<image><read filename=\"" + secret + "\"/></image>\n"},
      {"pixels.pcx", "# ImageMagick pixel enumeration: 1,1,255,srgb\n0,0: (255,0,0)\n"},
      {"link.bmp", "url:file://" + secret + "\n"},
      {"note.pic", std::string(600, 'a')},
      {"page.dcx", "%!PS-Adobe-3.0\n0 0 moveto\nshowpage\n"},
      {"doc.psd", "%PDF-1.4\n1 0 obj << >> endobj\n"},
      {"picture.tga", placeable_wmf},
      {"picture.wmf", placeable_wmf},
      {"header.tga", std::string(18, '\x7F') + std::string(100, '\0')},  // not a plausible Targa header
      {"unknown.xyz", std::string("\x00\x01\x02\x03", 4) + std::string(200, '\x11')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = dir_.file(c.name);
    write_file(src, c.bytes);
    // source_format_decide finds no coder for any of these.
    EXPECT_EQ(source_format_decide(src, reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), "");
    const std::string dst = dir_.file("out.png");
    // The program and the PDF converter must exit non-zero, the library must return 0, and neither
    // output file may appear.
    EXPECT_NE(run({CONVERT_PATH, src, dst}), 0);
    EXPECT_EQ(convert_(src.c_str(), dst.c_str()), 0);
    EXPECT_NE(run({PDFCONVERT_PATH, "-compress", "lzw", src, dir_.file("out.tif")}), 0);
    EXPECT_FALSE(std::filesystem::exists(dst));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("out.tif")));
  }
  // A name that ImageMagick would take for a URL or a coder is only a name.
  EXPECT_NE(run({CONVERT_PATH, "url:secret.png", "out.png"}, nullptr, {}, dir_.path().string()), 0);
  EXPECT_NE(run({CONVERT_PATH, "msl:secret.png", "out.png"}, nullptr, {}, dir_.path().string()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.png")));
}

// A known signature decides the coder, even against the extension. Without a signature only some
// extensions may decide, and empty contents decide nothing.
TEST(SourceFormat, SignaturesDecideAndTheNameOnlyWithoutOne) {
  // Targa: true colour, 48 x 32 pixels of 24 bits.
  const std::string tga_header =
      std::string("\0\0\x02", 3) + std::string(9, '\0') + std::string("\x30\0\x20\0\x18\0", 6);
  const struct {
    const char* name;
    std::string bytes;
    const char* coder;
  } cases[] = {
      {"a.tga", tga_header + std::string(100, '\0'), "TGA"},
      {"a.TGA", tga_header + std::string(100, '\0'), "TGA"},
      {"a.bin", tga_header + std::string(100, '\0'), ""},               // no signature, no extension that may decide
      {"a.tga", std::string("GIF89a") + std::string(20, '\0'), "GIF"},  // the signature wins over the name
      {"a.pcx", std::string("\x89PNG\r\n\x1a\n", 8), "PNG"},
      {"a.pcd", std::string(2048, '\xFF') + "PCD_IPI", "PCD"},
      {"a.xyz", std::string(2048, '\xFF') + "PCD_IPI", "PCD"},
      {"a.xyz", "P6\n4 4\n255\n", "PNM"},
      {"a.xyz", "#define a_width 8\n", "XBM"},
      {"a.pcd", "", ""},
  };
  // A failure prints the name and at most the first 8 bytes of the contents.
  for (const auto& c : cases)
    EXPECT_EQ(source_format_decide(c.name, reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
              c.coder)
        << c.name << " " << c.bytes.substr(0, 8);
}

TEST_F(ConvertTest, ImageMagickResourcesAreLimited) {
  // Applies the library host's limits before they are read back.
  magick_io::start(magick_io::Host::library);
  using namespace MagickCore;
  EXPECT_LE(GetMagickResourceLimit(WidthResource), kImageMaxSide);
  EXPECT_LE(GetMagickResourceLimit(HeightResource), kImageMaxSide);
  // The area limit is at most a quarter of the decoded byte limit, while map and disk limits may
  // reach twice that byte limit.
  EXPECT_LE(GetMagickResourceLimit(AreaResource), kImageMaxDecodedBytes / 4);
  EXPECT_LE(GetMagickResourceLimit(MemoryResource), kImageMaxDecodedBytes);
  EXPECT_LE(GetMagickResourceLimit(MapResource), 2 * MagickSizeType(kImageMaxDecodedBytes));
  EXPECT_LE(GetMagickResourceLimit(DiskResource), 2 * MagickSizeType(kImageMaxDecodedBytes));

  // A conversion past its deadline is cancelled through the progress
  // reports and fails.
  write_bmp(dir_.file("late.bmp"), 24, 6);
  magick_io::Deadline deadline;
  // The deadline is already a second past, so the read is cancelled at a progress report.
  deadline.end = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  std::list<Magick::Image> images;
  std::string error;
  EXPECT_FALSE(magick_io::read_images(dir_.file("late.bmp"), images, deadline, error));
  // passed shows that the deadline was what stopped the read.
  EXPECT_TRUE(deadline.passed);
  EXPECT_TRUE(images.empty());
}

TEST(ImageOutputName, ReplacesTheLastDigitRunOfTheFileName) {
  const struct {
    const char* path;
    int index;
    const char* expected;
  } cases[] = {
      {"/d/scan_07.tif", 0, "/d/scan_07.tif"},
      {"/d/scan_07.tif", 1, "/d/scan_08.tif"},
      {"/d/scan_09.tif", 3, "/d/scan_12.tif"},
      {"/d/p99.tif", 1, "/d/p100.tif"},
      {"/d/a1b2.tif", 1, "/d/a1b3.tif"},
      {"/d7/out.tif", 2, "/d7/out2.tif"},
      {"/d/out", 1, "/d/out1"},
      {"/d.1/x.jp2", 1, "/d.1/x1.jp2"},
      {"9.tif", 2, "11.tif"},
  };
  // Index 0 keeps the path. Otherwise the last digit run of the file name, never of the directory,
  // is raised by the index, keeping zero padding (07 + 1 = 08) and widening on carry (99 + 1 =
  // 100). A file name without digits gets the index before its extension, and a dot in a directory
  // is not taken for one.
  for (const auto& c : cases) EXPECT_EQ(image_output_name(c.path, c.index), c.expected) << c.path;
}

TEST_F(ConvertTest, FailuresReturnZeroAndWriteNothing) {
  write_file(dir_.file("text.bmp"), "this is not an image at all\n");
  // A valid source, so the last two cases can fail only through their destination.
  write_bmp(dir_.file("good.bmp"), 24, 6);
  const struct {
    std::string src, dst;
  } cases[] = {
      {dir_.file("text.bmp"), dir_.file("out.tif")},     // unreadable source
      {dir_.file("missing.bmp"), dir_.file("out.tif")},  // no such file
      {dir_.file("good.bmp"), dir_.file("out.nope")},    // no format for the extension
      {dir_.file("good.bmp"), dir_.file("nodir/out.tif")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src + " -> " + c.dst);
    // Each case must make the program exit non-zero and the library return 0 images.
    EXPECT_NE(run({CONVERT_PATH, c.src, c.dst}), 0);
    EXPECT_EQ(convert_(c.src.c_str(), c.dst.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(c.dst));
  }
  // A null source path returns 0 instead of converting.
  EXPECT_EQ(convert_(nullptr, dir_.file("out.tif").c_str()), 0);
  // Given no destination argument, the program exits with 2.
  EXPECT_EQ(run({CONVERT_PATH, dir_.file("good.bmp")}), 2);
  // Nothing half-written is left beside the destination.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_TRUE(entry.path().filename() == "text.bmp" || entry.path().filename() == "good.bmp") << entry.path();
}

TEST_F(ConvertTest, FileNamesAreOnlyNames) {
  // Names that ImageMagick would otherwise read as a coder or a command.
  const auto cwd = std::filesystem::current_path();
  // Relative names reach the converters untouched, prefixes and brackets included. The old
  // directory is restored before the pixel checks.
  std::filesystem::current_path(dir_.path());
  write_bmp("gradient:red-blue.bmp", 24, 6);
  // The output is found under the literal name x[1].png.
  EXPECT_EQ(convert_("gradient:red-blue.bmp", "x[1].png"), 1);
  // The ppm: prefix does not pick the output coder: the file is named ppm:y.png and holds PNG
  // data.
  EXPECT_EQ(run({CONVERT_PATH, "gradient:red-blue.bmp", "ppm:y.png"}), 0);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(pixel_difference(read_pixels(dir_.file("x[1].png")), pattern(6)), 0.0);
  // Bytes 1 to 3 of a PNG signature spell PNG.
  EXPECT_EQ(read_file(dir_.file("ppm:y.png")).substr(1, 3), "PNG");
}

}  // namespace

// The metafile player: EMF and WMF files written record by record here,
// rendered and compared with the same picture drawn directly with cairo.
#include "platform/metafile/metafile.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Font caches released at the end, so that the leak checker sees only ours.
class ReleaseCaches : public ::testing::Environment {
 public:
  // Runs once after every test has finished, so the player's caches are gone before the process
  // exits and any leak report lists only what the tests themselves still hold.
  void TearDown() override { metafile_release_caches(); }
};
// AddGlobalTestEnvironment takes ownership of the environment; storing its result in a
// namespace-scope constant registers it during static initialisation, before the tests run.
const auto* const release_caches = ::testing::AddGlobalTestEnvironment(new ReleaseCaches);

// ---- a tiny writer of metafile records --------------------------------------

void put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); }
// Little-endian: the low 16 bits go first, each half low byte first, so 0x464D4520 becomes the
// bytes of " EMF".
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

// Each ASCII byte becomes one two-byte little-endian code unit. pad_to counts bytes and only pads,
// never truncates: utf16(face, 64) gives 22 bytes of name and 42 zero bytes.
std::string utf16(const std::string& ascii, std::size_t pad_to = 0) {
  std::string s;
  for (char c : ascii) put16(s, static_cast<unsigned char>(c));
  while (s.size() < pad_to) s += '\0';
  return s;
}

// A 4 x 4 24-bit bitmap in four colours (top-left red, top-right green,
// bottom-left blue, bottom-right yellow), bottom row first.
const uint32_t quadrant_rgb[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
// A 40-byte info header (width 4, positive height 4 so bottom-up, one plane, 24 bits) and six zero
// words, then the rows. Each row is 12 bytes, already a multiple of 4, so no row padding is
// written.
std::string dib_4x4() {
  std::string s;
  put32(s, 40), put32(s, 4), put32(s, 4), put16(s, 1), put16(s, 24);
  for (int i = 0; i < 6; ++i) put32(s, 0);
  for (int row = 3; row >= 0; --row)
    for (int x = 0; x < 4; ++x) {
      // row counts picture rows from the top, so rows 2 and 3 take the blue and yellow entries;
      // row 3 is written first because the bitmap is bottom-up.
      const uint32_t c = quadrant_rgb[(row >= 2 ? 2 : 0) + (x >= 2 ? 1 : 0)];
      // Pixel bytes go blue, green, red.
      s += char(c & 0xFF), s += char(c >> 8 & 0xFF), s += char(c >> 16);
    }
  return s;
}

// Builds an enhanced metafile: rec appends records and counts them; finish must come last, since
// it appends the EOF record and puts the header, which needs the final size and count, in front.
struct Emf {
  std::string body;
  uint32_t records = 0;

  // Layout is type, size, the ints, then extra bytes, zero-padded to 4. The size is patched in
  // after padding: rec(37, {1}) gives 12 bytes.
  void rec(uint32_t type, const std::vector<int32_t>& ints, const std::string& extra = "") {
    std::string r;
    put32(r, type), put32(r, 0);
    for (int32_t v : ints) put32(r, static_cast<uint32_t>(v));
    r += extra;
    while (r.size() % 4) r += '\0';
    const uint32_t size = static_cast<uint32_t>(r.size());
    std::memcpy(&r[4], &size, 4);
    body += r;
    ++records;
  }
  // Frame in 0.01 mm; the reference device has 4 pixels per millimetre.
  std::string finish(int32_t frame_w, int32_t frame_h) {
    // The EOF record goes through rec, so records already counts it.
    rec(14, {0, 16, 20});  // EOF
    std::string h;
    put32(h, 1), put32(h, 108);
    // Bounds in device pixels, then the frame in 0.01 mm; frame_w * 4 / 100 converts at 4 pixels
    // per millimetre, e.g. 20000 becomes 800.
    for (int32_t v : {0, 0, frame_w * 4 / 100, frame_h * 4 / 100, 0, 0, frame_w, frame_h}) put32(h, uint32_t(v));
    // Total bytes are the 108-byte header plus the body, and records + 1 counts the header as a
    // record too.
    put32(h, 0x464D4520), put32(h, 0x10000), put32(h, uint32_t(108 + body.size())), put32(h, records + 1);
    put16(h, 8), put16(h, 0);
    put32(h, 0), put32(h, 0), put32(h, 0);
    // 1000 x 1000 pixels over 250 x 250 mm is the 4 pixels per millimetre that the bounds above
    // assume.
    put32(h, 1000), put32(h, 1000), put32(h, 250), put32(h, 250);  // device pixels and millimetres
    put32(h, 0), put32(h, 0), put32(h, 0);
    put32(h, 250000), put32(h, 250000);
    return h + body;
  }
};

// Builds a Windows metafile; sizes are in 16-bit words, and max_record keeps the largest record
// size for the header.
struct Wmf {
  std::string body;
  uint32_t max_record = 0;

  // Layout is a 32-bit size, the function, then one word per parameter and the extra bytes:
  // rec(0x0103, {8}) is 8 bytes, so size 4.
  void rec(uint16_t function, const std::vector<int>& words, const std::string& extra = "") {
    std::string r;
    put32(r, 0), put16(r, function);
    for (int v : words) put16(r, static_cast<uint16_t>(v));
    r += extra;
    if (r.size() % 2) r += '\0';
    const uint32_t size = static_cast<uint32_t>(r.size() / 2);
    std::memcpy(&r[0], &size, 4);
    max_record = std::max(max_record, size);
    body += r;
  }
  // Appends the terminating record, then puts a 22-byte placeable header and an 18-byte standard
  // header in front of the body.
  std::string finish(int16_t w, int16_t h, uint16_t objects) {
    rec(0, {});
    std::string p;
    put32(p, 0x9AC6CDD7), put16(p, 0);
    // The bounding box runs 0,0 to w,h at 1000 units per inch, so a width of 1000 is one inch,
    // 2540 hundredths of a millimetre.
    put16(p, 0), put16(p, 0), put16(p, uint16_t(w)), put16(p, uint16_t(h)), put16(p, 1000), put32(p, 0);
    uint16_t sum = 0;
    // The checksum is the XOR of the ten 16-bit words written before it.
    for (int i = 0; i < 10; ++i) sum ^= uint16_t(uint8_t(p[2 * i]) | uint8_t(p[2 * i + 1]) << 8);
    put16(p, sum);
    std::string header;
    put16(header, 1), put16(header, 9), put16(header, 0x300);
    // Header size 9 words and total size 9 plus body words; the object count is the caller's, not
    // checked against the records.
    put32(header, uint32_t(9 + body.size() / 2)), put16(header, objects), put32(header, max_record), put16(header, 0);
    return p + header + body;
  }
};

// ---- the test picture -------------------------------------------------------
// In logical units of 1000 x 2000: a red rectangle with a black outline, a blue
// ellipse, a green triangle with a thick black outline, a thick black line, a
// thin line, the 4 x 4 bitmap stretched to 400 x 400, text, and (EMF only) a
// yellow square filled through a path.

constexpr uint32_t bgr(uint32_t rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16; }
// Colours here are 0xRRGGBB; bgr swaps the outer bytes into the order records carry, so red
// 0xFF0000 is stored as 0x0000FF.
constexpr uint32_t red = 0xFF0000, blue = 0x0000FF, green = 0x00A000, yellow = 0xFFFF00;
const char* const text = "Metafile";
const char* const face = "DejaVu Sans";

// The frame of 20000 x 40000 hundredths of a millimetre is 800 x 1600 device pixels, which is the
// viewport set below.
std::string scene_emf() {
  Emf e;
  e.rec(17, {8});  // MM_ANISOTROPIC: 1000 x 2000 logical units over the 800 x 1600 device pixels of the frame
  // Window 1000 x 2000 over viewport 800 x 1600, both with origin 0, so one logical unit is 0.8
  // device pixels.
  e.rec(9, {1000, 2000}), e.rec(10, {0, 0}), e.rec(11, {800, 1600}), e.rec(12, {0, 0});
  e.rec(18, {1});                              // transparent text background
  e.rec(38, {1, 0, 0, 0, 0}), e.rec(37, {1});  // black pen, 1 pixel
  e.rec(39, {2, 0, int32_t(bgr(red)), 0}), e.rec(37, {2});
  e.rec(43, {100, 100, 400, 300});   // rectangle
  // With no outline the ellipse is only filled, as in the reference.
  e.rec(37, {int32_t(0x80000008)});  // NULL_PEN
  e.rec(39, {3, 0, int32_t(bgr(blue)), 0}), e.rec(37, {3});
  e.rec(42, {500, 100, 900, 400});             // ellipse
  // Pen widths are in logical units, so the reference strokes them at width times scale.
  e.rec(38, {4, 0, 5, 0, 0}), e.rec(37, {4});  // black pen, 5 units
  e.rec(39, {5, 0, int32_t(bgr(green)), 0}), e.rec(37, {5});
  // Each int packs a point as x | y << 16, giving (100,500), (400,500), (250,800).
  e.rec(86, {0, 0, 0, 0, 3, 100 | 500 << 16, 400 | 500 << 16, 250 | 800 << 16});  // POLYGON16
  e.rec(38, {6, 0, 10, 0, 0}), e.rec(37, {6});
  e.rec(87, {0, 0, 0, 0, 2, 500 | 500 << 16, 900 | 800 << 16});  // POLYLINE16
  e.rec(38, {7, 0, 3, 0, 0}), e.rec(37, {7});
  e.rec(27, {100, 900}), e.rec(54, {900, 900});  // MOVETOEX, LINETO
  // Draws the bitmap at (100,1000) stretched to 400 x 400. The bitmap header starts 80 bytes into
  // the record (8-byte record header plus 18 ints) and the bits 40 bytes later; 48 is 4 rows of 12
  // bytes.
  e.rec(81, {0, 0, 0, 0, 100, 1000, 0, 0, 4, 4, 80, 40, 120, 48, 0, 0x00CC0020, 400, 400}, dib_4x4());
  e.rec(39, {8, 0, int32_t(bgr(yellow)), 0}), e.rec(37, {8});
  // A path outlining the 300 x 300 square at (600,1000), filled with the yellow brush 8.
  e.rec(59, {}), e.rec(27, {600, 1000}), e.rec(54, {900, 1000}), e.rec(54, {900, 1300}), e.rec(54, {600, 1300});
  e.rec(61, {}), e.rec(60, {}), e.rec(62, {0, 0, 0, 0});  // path, filled
  // Font 9, height -80, weight 400, face padded to 64 bytes; the reference uses size 80 in the
  // same face.
  e.rec(82, {9, -80, 0, 0, 0, 400, 0, 0}, utf16(face, 64)), e.rec(37, {9});
  e.rec(22, {24});  // TA_BASELINE
  const int32_t chars = int32_t(std::strlen(text));
  // 76 is the string offset: 8 bytes of record header plus 17 ints.
  e.rec(84, {0, 0, 0, 0, 1, 0, 0, 100, 1600, chars, 76, 0, 0, 0, 0, 0, 0}, utf16(text));
  return e.finish(20000, 40000);
}

// Parameters here are stored last first: the rectangle {300, 400, 100, 100} is bottom, right, top,
// left of the box 100,100 to 400,300, and the window extent is given as 2000 high, 1000 wide.
std::string scene_wmf() {
  Wmf w;
  w.rec(0x0103, {8}), w.rec(0x020B, {0, 0}), w.rec(0x020C, {2000, 1000});
  w.rec(0x0102, {1});
  // slot must be the index the player gives the new object; deleting objects 0 and 1 after each
  // shape frees them, so the next pen and brush land there again.
  auto select_new = [&](uint16_t create, const std::vector<int>& words, int slot) {
    w.rec(create, words);
    w.rec(0x012D, {slot});
  };
  select_new(0x02FA, {0, 0, 0, 0, 0}, 0);  // pen: black, 1 pixel
  // The brush colour is split over two words, low word first.
  select_new(0x02FC, {0, int(bgr(red) & 0xFFFF), int(bgr(red) >> 16), 0}, 1);
  w.rec(0x041B, {300, 400, 100, 100});
  w.rec(0x01F0, {0}), w.rec(0x01F0, {1});
  select_new(0x02FA, {5, 0, 0, 0, 0}, 0);  // null pen
  select_new(0x02FC, {0, int(bgr(blue) & 0xFFFF), int(bgr(blue) >> 16), 0}, 1);
  w.rec(0x0418, {400, 900, 100, 500});
  w.rec(0x01F0, {0}), w.rec(0x01F0, {1});
  select_new(0x02FA, {0, 5, 0, 0, 0}, 0);
  select_new(0x02FC, {0, int(bgr(green) & 0xFFFF), int(bgr(green) >> 16), 0}, 1);
  // Polygon points keep x before y, unlike the rectangle and ellipse bounds.
  w.rec(0x0324, {3, 100, 500, 400, 500, 250, 800});
  w.rec(0x01F0, {0});
  select_new(0x02FA, {0, 10, 0, 0, 0}, 0);
  w.rec(0x0325, {2, 500, 500, 900, 800});
  w.rec(0x01F0, {0});
  select_new(0x02FA, {0, 3, 0, 0, 0}, 0);
  // Move to (100,900), line to (900,900), each point given y first.
  w.rec(0x0214, {900, 100}), w.rec(0x0213, {900, 900});
  // The raster operation in two words, then, last first: source 4 x 4 at 0,0, destination 400 x
  // 400 at (100,1000).
  w.rec(0x0F43, {0x0020, 0x00CC, 0, 4, 4, 0, 0, 400, 400, 1000, 100}, dib_4x4());
  std::string font;
  // Height -80, width, escapement, orientation and weight 400, then 8 bytes of flags and the face
  // padded to 32 bytes.
  for (int v : {-80, 0, 0, 0, 400}) put16(font, uint16_t(v));
  font += std::string(8, '\0') + face + std::string(32 - std::strlen(face), '\0');
  // The pen and green brush still hold slots 0 and 1, so the font becomes object 2, and finish
  // reports 3 objects.
  w.rec(0x02FB, {}, font), w.rec(0x012D, {2});
  w.rec(0x012E, {24});
  std::string str = text;
  // Parameters are words, so an odd-length string gets a zero byte; the count stays the unpadded
  // length.
  if (str.size() % 2) str += '\0';
  std::string params;
  put16(params, uint16_t(std::strlen(text)));
  params += str;
  // y then x: the text starts at (100,1600).
  put16(params, 1600), put16(params, 100);
  w.rec(0x0521, {}, params);
  return w.finish(1000, 2000, 3);
}

// The same picture drawn directly, scaled from logical units to the output.
void draw_reference(cairo_t* cr, double scale, bool with_path) {
  // Splits 0xRRGGBB into cairo's 0 to 1 channels.
  auto rgb = [&](uint32_t c) {
    cairo_set_source_rgb(cr, (c >> 16) / 255.0, (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0);
  };
  // Strokes the current path in black with the identity matrix, so the width is in output pixels
  // and at least one; cairo_save and cairo_restore keep the logical scaling for later shapes.
  auto stroke_px = [&](double width_px) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, std::max(1.0, width_px));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    rgb(0);
    cairo_stroke(cr);
    cairo_restore(cr);
  };
  // White first, matching the empty background the player is expected to give.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  cairo_rectangle(cr, 100, 100, 300, 200);
  rgb(red);
  cairo_fill_preserve(cr);
  stroke_px(1);
  // A unit circle scaled 200 x 150 around (700,250) spans (500,100) to (900,400), the ellipse's
  // box; the matrix is restored before filling.
  cairo_save(cr);
  cairo_translate(cr, 700, 250);
  cairo_scale(cr, 200, 150);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  rgb(blue);
  cairo_fill(cr);
  cairo_move_to(cr, 100, 500), cairo_line_to(cr, 400, 500), cairo_line_to(cr, 250, 800), cairo_close_path(cr);
  rgb(green);
  cairo_fill_preserve(cr);
  stroke_px(5 * scale);
  cairo_move_to(cr, 500, 500), cairo_line_to(cr, 900, 800);
  stroke_px(10 * scale);
  cairo_move_to(cr, 100, 900), cairo_line_to(cr, 900, 900);
  stroke_px(3 * scale);
  // Four 200-unit squares make up the 400 x 400 stretched bitmap, one quadrant per colour.
  for (int q = 0; q < 4; ++q) {
    cairo_rectangle(cr, 100 + (q % 2) * 200, 1000 + (q / 2) * 200, 200, 200);
    rgb(quadrant_rgb[q]);
    cairo_fill(cr);
  }
  // The Windows metafile has no path, so that area stays white.
  if (with_path) {
    cairo_rectangle(cr, 600, 1000, 300, 300);
    rgb(yellow);
    cairo_fill(cr);
  }
  cairo_select_font_face(cr, face, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 80);
  cairo_move_to(cr, 100, 1600);
  rgb(0);
  cairo_show_text(cr, text);
}

// ARGB32 pixels, one uint32 each; at truncates the coordinates and drops alpha, giving 0xRRGGBB.
// Callers keep x and y inside the image.
struct Image {
  int w, h;
  std::vector<uint32_t> px;
  uint32_t at(double x, double y) const {
    return px[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] & 0xFFFFFF;
  }
};

Image render(const Metafile& mf, int w, int h) {
  // Zeroed first, so anything the renderer leaves untouched reads as black.
  Image img{w, h, std::vector<uint32_t>(static_cast<std::size_t>(w) * h, 0)};
  // EXPECT rather than ASSERT, so a failed render still returns the image and its checks fail too.
  EXPECT_TRUE(metafile_render_argb32(mf, reinterpret_cast<uint8_t*>(img.px.data()), w, h, 4 * w));
  return img;
}

Image reference(int w, int h, double scale, bool with_path) {
  Image img{w, h, std::vector<uint32_t>(static_cast<std::size_t>(w) * h, 0)};
  // cairo draws straight into img.px with a stride of 4 * w bytes; img owns the buffer, so the
  // surface can be destroyed before returning.
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img.px.data()),
                                                           CAIRO_FORMAT_ARGB32, w, h, 4 * w);
  cairo_t* cr = cairo_create(s);
  draw_reference(cr, scale, with_path);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return img;
}

// Share of pixels whose channels all lie within `tolerance` of the reference,
// inside the logical rectangle given (scaled to the output).
double matching(const Image& a, const Image& b, int tolerance, double x0 = 0, double y0 = 0, double x1 = 1e9,
                double y1 = 1e9) {
  // Counts pixels in the clipped box whose red, green and blue each lie within tolerance, ignoring
  // alpha; with tolerance 48, 200 and 240 match. Both images are indexed with a's width and
  // height, and an empty box gives 0.
  int same = 0, all = 0;
  for (int y = std::max(0, int(y0)); y < std::min(a.h, int(y1)); ++y)
    for (int x = std::max(0, int(x0)); x < std::min(a.w, int(x1)); ++x) {
      const uint32_t p = a.px[y * a.w + x], q = b.px[y * b.w + x];
      bool close = true;
      for (int c = 0; c < 24; c += 8) close = close && std::abs(int(p >> c & 0xFF) - int(q >> c & 0xFF)) <= tolerance;
      same += close;
      ++all;
    }
  return all ? double(same) / all : 0;
}

// A pixel counts as dark when both its blue and red channels are below 100; green is not looked
// at. The box is not clipped to the image.
int dark_pixels(const Image& a, double x0, double y0, double x1, double y1) {
  int n = 0;
  for (int y = int(y0); y < int(y1); ++y)
    for (int x = int(x0); x < int(x1); ++x) n += (a.at(x, y) & 0xFF) < 100 && (a.at(x, y) >> 16) < 100;
  return n;
}

void expect_scene(const Image& out, const Image& ref, double s, bool with_path) {
  // 99.5 percent of pixels within 48 per channel leaves room for antialiased edges.
  EXPECT_GT(matching(out, ref, 48), 0.995);
  // Filled interiors exactly coloured.
  EXPECT_EQ(out.at(250 * s, 200 * s), red);
  // Logical points times s: (700,250) is the ellipse centre, (250,600) inside the triangle.
  EXPECT_EQ(out.at(700 * s, 250 * s), blue);
  EXPECT_EQ(out.at(250 * s, 600 * s), green);
  EXPECT_EQ(out.at(150 * s, 1050 * s), quadrant_rgb[0]);
  EXPECT_EQ(out.at(450 * s, 1050 * s), quadrant_rgb[1]);
  EXPECT_EQ(out.at(150 * s, 1350 * s), quadrant_rgb[2]);
  EXPECT_EQ(out.at(450 * s, 1350 * s), quadrant_rgb[3]);
  EXPECT_EQ(out.at(750 * s, 1150 * s), with_path ? yellow : 0xFFFFFF);
  // On the line from (500,500) to (900,800), x = 700 gives y = 500 + 200 * 300 / 400 = 650.
  EXPECT_EQ(out.at(700 * s, 650 * s), 0u);  // on the thick line
  EXPECT_EQ(out.at(950 * s, 1900 * s), 0xFFFFFFu);
  // The text is there, where the reference has it.
  const double tx0 = 90 * s, ty0 = 1500 * s, tx1 = 600 * s, ty1 = 1640 * s;
  // At least 80 percent of the reference's dark pixels, so font differences pass while missing
  // text fails.
  EXPECT_GT(dark_pixels(out, tx0, ty0, tx1, ty1), dark_pixels(ref, tx0, ty0, tx1, ty1) * 0.8);
  EXPECT_GT(matching(out, ref, 64, tx0, ty0, tx1, ty1), 0.97);
}

TEST(Metafile, EmfRendersLikeTheReference) {
  const std::string bytes = scene_emf();
  Metafile mf;
  ASSERT_TRUE(metafile_open(mf, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(mf.info.kind, MetafileKind::emf);
  EXPECT_EQ(mf.info.frame.right, 20000);
  EXPECT_EQ(mf.info.frame.bottom, 40000);
  // 500 x 1000 output over 1000 x 2000 logical units is a scale of 0.5.
  const Image out = render(mf, 500, 1000);
  expect_scene(out, reference(500, 1000, 0.5, true), 0.5, true);

  // The 24-bit form gives the same pixels, bottom row first.
  std::vector<uint8_t> rows(500 * 3 * 1000);
  // Stride 1500 is 500 pixels times 3 bytes; rows are stored bottom first, so picture row y sits
  // at row 999 - y.
  ASSERT_TRUE(metafile_render_bgr24(mf, rows.data(), 500, 1000, 1500, true));
  for (auto [x, y] : {std::pair{125, 100}, {350, 125}, {300, 820}}) {
    const uint8_t* p = &rows[(999 - y) * 1500 + 3 * x];
    // Bytes are blue, green, red, compared against the ARGB image pixel.
    EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], out.at(x, y));
  }
}

TEST(Metafile, WmfRendersLikeTheReference) {
  const std::string bytes = scene_wmf();
  Metafile mf;
  ASSERT_TRUE(metafile_open(mf, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(mf.info.kind, MetafileKind::wmf);
  EXPECT_TRUE(mf.info.placeable);
  EXPECT_EQ(mf.info.units_per_inch, 1000);
  // 1000 units at 1000 units per inch is one inch, 2540 hundredths of a millimetre; the height
  // 2000 gives 5080.
  EXPECT_EQ(mf.info.width_himetric, 2540);
  EXPECT_EQ(mf.info.height_himetric, 5080);
  expect_scene(render(mf, 500, 1000), reference(500, 1000, 0.5, false), 0.5, false);
}

TEST(Metafile, PlainWmfIsSizedByItsWindow) {
  // The placeable header is the first 22 bytes.
  const std::string bytes = scene_wmf().substr(22);  // without the placeable header
  Metafile mf;
  ASSERT_TRUE(metafile_open(mf, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_FALSE(mf.info.placeable);
  // Without it the size comes from the window extent at 96 units per inch: 1000 * 2540 / 96 =
  // 26458 in integer arithmetic.
  EXPECT_EQ(mf.info.width_himetric, 1000 * 2540 / 96);
  EXPECT_EQ(mf.info.height_himetric, 2000 * 2540 / 96);
  expect_scene(render(mf, 500, 1000), reference(500, 1000, 0.5, false), 0.5, false);
}

// A 4 x 4 bitmap in the given depth and compression: columns alternate
// between colours 0 and 1 in the top half and 2 and 3 in the bottom half
// (black and white at one bit per pixel).
std::string dib_variant(int bpp, int compression, bool top_down) {
  // For one bit the colours are black, white, white, black, so the top half goes black, white and
  // the bottom white, black.
  const bool mono = bpp == 1;
  const uint32_t colours[4] = {mono ? 0u : quadrant_rgb[0], mono ? 0xFFFFFFu : quadrant_rgb[1],
                               mono ? 0xFFFFFFu : quadrant_rgb[2], mono ? 0u : quadrant_rgb[3]};
  std::string s, pixels;
  // Palettes only for 8 bits or fewer: two entries for one bit, four otherwise.
  const int palette = bpp <= 8 ? (mono ? 2 : 4) : 0;
  // A negative height marks a top-down bitmap.
  put32(s, 40), put32(s, 4), put32(s, uint32_t(top_down ? -4 : 4)), put16(s, 1), put16(s, uint16_t(bpp));
  put32(s, uint32_t(compression));
  for (int i = 0; i < 2; ++i) put32(s, 0);
  put32(s, uint32_t(palette)), put32(s, 0), put32(s, 0);
  // Three masks for 5-5-5 fields, matching the 16-bit packing below.
  if (compression == 3) put32(s, 0x7C00), put32(s, 0x3E0), put32(s, 0x1F);
  // Each 0x00RRGGBB entry lands as blue, green, red, zero.
  for (int i = 0; i < palette; ++i) put32(s, colours[i]);
  for (int r = 0; r < 4; ++r) {
    const int row = top_down ? r : 3 - r;  // picture row stored at position r
    std::string line;
    for (int x = 0; x < 4; ++x) {
      const int q = (row >= 2 ? 2 : 0) + (x & 1);
      const uint32_t c = colours[q];
      const int index = mono ? (c ? 1 : 0) : q;
      // One bit: pixel x is bit 7 - x of the first byte; the row is padded to 4 bytes.
      if (bpp == 1) line.resize(4, '\0'), line[0] = char(line[0] | index << (7 - x));
      // Four bits: two pixels a byte, even x in the high nibble.
      if (bpp == 4) line.resize(4, '\0'), line[x / 2] = char(line[x / 2] | index << (x % 2 ? 0 : 4));
      if (bpp == 8 && compression == 0) line += char(index);
      // The top 5 bits of each channel; 4 pixels of 2 bytes fill 8 bytes with no padding.
      if (bpp == 16) put16(line, (c >> 19 & 0x1F) << 10 | (c >> 11 & 0x1F) << 5 | (c >> 3 & 0x1F));
      // 24 bits gives 12 bytes a row; 32 bits adds a zero fourth byte.
      if (bpp >= 24) line += char(c & 0xFF), line += char(c >> 8 & 0xFF), line += char(c >> 16);
      if (bpp == 32) line += '\0';
    }
    // For RLE8 the raw row built above stays empty and is replaced: 0, 4 starts an absolute run of
    // four indices, 1, a is a run of one, and each row ends with 0, 0.
    if (compression == 1) {  // RLE8: absolute runs in the bottom half, repeated runs in the top half
      const char a = char(row >= 2 ? 2 : 0), b = char(a + 1);
      line = row >= 2 ? std::string{0, 4, a, b, a, b, 0, 0} : std::string{1, a, 1, b, 1, a, 1, b, 0, 0};
    }
    pixels += line;
  }
  // 0, 1 ends the bitmap.
  if (compression == 1) pixels += std::string{0, 1};
  return s + pixels;
}

TEST(Metafile, EmbeddedBitmapsOfEveryDepth) {
  const struct {
    int bpp, compression;
    bool top_down;
  } cases[] = {{1, 0, false},  {4, 0, false},  {8, 0, false}, {8, 1, false}, {16, 0, false},
               {16, 3, false}, {24, 0, false}, {24, 0, true}, {32, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bpp) + " bits, compression " + std::to_string(c.compression));
    const std::string dib = dib_variant(c.bpp, c.compression, c.top_down);
    // Offset of the bits from the bitmap start: 40 plus 12 for masks plus 4 per palette entry,
    // e.g. 56 at four bits.
    const int32_t header = 40 + (c.compression == 3 ? 12 : 0) + 4 * (c.bpp <= 8 ? (c.bpp == 1 ? 2 : 4) : 0);
    Emf e;
    // Destination 400 x 400 at (0,0); the header starts 80 bytes into the record, the bits header
    // bytes later.
    e.rec(
        81,
        {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 80, header, 80 + header, int32_t(dib.size()) - header, 0, 0x00CC0020, 400, 400},
        dib);
    // 10000 hundredths of a millimetre is 400 device pixels, so the 400 x 400 output shows each
    // source pixel as a 100-pixel square.
    const std::string bytes = e.finish(10000, 10000);
    Metafile mf;
    ASSERT_TRUE(metafile_open(mf, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    const Image out = render(mf, 400, 400);
    const bool mono = c.bpp == 1;
    // (50,50) is source pixel (0,0), colour 0; (150,50) is x = 1, colour 1; (250,150) is (2,1),
    // colour 0; (50,350) is (0,3), colour 2; (350,350) is (3,3), colour 3.
    EXPECT_EQ(out.at(50, 50), mono ? 0u : quadrant_rgb[0]);
    EXPECT_EQ(out.at(150, 50), mono ? 0xFFFFFFu : quadrant_rgb[1]);
    EXPECT_EQ(out.at(250, 150), mono ? 0u : quadrant_rgb[0]);
    EXPECT_EQ(out.at(50, 350), mono ? 0xFFFFFFu : quadrant_rgb[2]);
    EXPECT_EQ(out.at(350, 350), mono ? 0u : quadrant_rgb[3]);
  }
}

TEST(Metafile, FrameTwiceAsHighAsWideGivesThatAspect) {
  Emf e;
  e.rec(43, {10, 10, 100, 100});
  const std::string bytes = e.finish(10000, 20000);
  Metafile mf;
  ASSERT_TRUE(metafile_open(mf, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(mf.info.width_himetric, 10000);
  EXPECT_EQ(mf.info.height_himetric, 20000);
  // Sized as a 96 dpi screen sizes it: 1000 pixels wide, the height in proportion.
  const double per_pixel = 2540.0 / 96;
  // At 26.46 hundredths of a millimetre a pixel, 10000 and 20000 round to 378 and 756, and 756 *
  // 1000 / 378 = 2000.
  const int w = int(mf.info.width_himetric / per_pixel + 0.5), h = int(mf.info.height_himetric / per_pixel + 0.5);
  EXPECT_EQ(h * 1000 / w, 2000);
}

TEST(Metafile, MappingModesAndTransformsPlaceTheDrawing) {
  // A 100 mm square frame (400 device pixels) rendered at 400 x 400; each case
  // sets up a mapping, fills a red rectangle and names a pixel inside it and
  // one outside.
  const int32_t null_pen = int32_t(0x80000008);
  // IEEE single-precision bit patterns, as the transform records carry floats.
  const int32_t one = 0x3F800000, two = 0x40000000;  // 1.0f and 2.0f
  const struct {
    const char* name;
    std::vector<std::pair<uint32_t, std::vector<int32_t>>> records;
    std::pair<int, int> inside, outside;
  } cases[] = {
      // MM_HIMETRIC, origin at the bottom: y grows upwards in 0.01 mm.
      {"himetric", {{17, {3}}, {12, {0, 400}}, {43, {1000, 1000, 3000, 3000}}}, {80, 320}, {80, 80}},
      // MM_ISOTROPIC: 100 x 100 units into a 400 x 200 viewport gives 2 pixels a unit.
      {"isotropic", {{17, {7}}, {9, {100, 100}}, {11, {400, 200}}, {43, {0, 0, 100, 100}}}, {190, 190}, {250, 100}},
      // MM_ANISOTROPIC with a moved window origin.
      {"anisotropic",
       {{17, {8}}, {10, {100, 100}}, {9, {100, 100}}, {11, {400, 400}}, {43, {100, 100, 150, 150}}},
       {190, 190},
       {210, 210}},
      // World transform: scale 2, then moved by (100, 0).
      {"world", {{35, {two, 0, 0, two, 0x42C80000, 0}}, {43, {0, 0, 50, 50}}}, {190, 90}, {50, 50}},
      // Left-multiplied rotation by 90 degrees: x becomes y.
      {"rotation",
       {{36, {0, one, int32_t(0xBF800000), 0, 0, 0, 2}}, {43, {50, -300, 100, -250}}},
       {275, 75},
       {75, 275}},
      // A clip rectangle cuts the fill.
      {"clip", {{30, {0, 0, 100, 400}}, {43, {0, 0, 400, 400}}}, {50, 200}, {150, 200}},
      // Saved and restored state: the second rectangle is drawn with the first mapping.
      {"restore",
       {{33, {}}, {17, {8}}, {9, {1, 1}}, {11, {400, 400}}, {34, {-1}}, {43, {0, 0, 20, 20}}},
       {10, 10},
       {50, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Emf e;
    // A red brush and the stock null pen, so rectangles are filled without outline and inside
    // pixels are exactly red.
    e.rec(39, {1, 0, int32_t(bgr(red)), 0}), e.rec(37, {1}), e.rec(37, {null_pen});
    for (const auto& [type, ints] : c.records) e.rec(type, ints);
    const std::string bytes = e.finish(10000, 10000);
    Metafile mf;
    ASSERT_TRUE(metafile_open(mf, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    const Image out = render(mf, 400, 400);
    EXPECT_EQ(out.at(c.inside.first, c.inside.second), red);
    EXPECT_EQ(out.at(c.outside.first, c.outside.second), 0xFFFFFFu);
  }
}

TEST(Metafile, PolyDrawFollowsThePointTypes) {
  // Move, three lines, the last closing the figure; then a Bezier curve.
  Emf e;
  e.rec(38, {1, 0, 4, 0, 0}), e.rec(37, {1});
  // Paired with the points in order: a move to (50,50), lines to (350,50) and (350,350), a line to
  // (50,350) closing the square, then a move to (100,200) and three Bezier points ending at
  // (300,200).
  std::string types = {6, 2, 2, 3, 6, 4, 4, 4};
  e.rec(92,
        {0, 0, 0, 0, 8, 50 | 50 << 16, 350 | 50 << 16, 350 | 350 << 16, 50 | 350 << 16, 100 | 200 << 16,
         150 | 150 << 16, 250 | 150 << 16, 300 | 200 << 16},
        types);
  const std::string bytes = e.finish(10000, 10000);
  Metafile mf;
  ASSERT_TRUE(metafile_open(mf, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  const Image out = render(mf, 400, 400);
  // The middles of the four sides and both ends of the curve.
  for (auto [x, y] : {std::pair{200, 50}, {350, 200}, {200, 350}, {50, 200}, {100, 200}, {300, 200}})
    EXPECT_EQ(out.at(x, y), 0u) << x << "," << y;
  // Inside the square but away from every stroke.
  EXPECT_EQ(out.at(200, 260), 0xFFFFFFu);
  EXPECT_EQ(out.at(200, 200), 0xFFFFFFu);  // the curve passes above the centre
}

TEST(Metafile, NonMetafilesAreRefused) {
  std::string emf = scene_emf();
  // Byte 40 follows the type, size, bounds and frame, and begins the signature.
  emf[40] = 'X';  // no " EMF" signature
  // All zeros, a PDF header, and only the four bytes of the placeable key with nothing after them.
  const std::vector<std::string> bad = {emf, std::string(200, '\0'), "%PDF-1.4", std::string("\xD7\xCD\xC6\x9A", 4)};
  for (const auto& b : bad) {
    Metafile mf;
    EXPECT_FALSE(metafile_open(mf, reinterpret_cast<const uint8_t*>(b.data()), b.size()));
    // A refused open leaves no data behind.
    EXPECT_TRUE(mf.data.empty());
  }
  Metafile none;
  EXPECT_FALSE(metafile_open_file(none, "/nonexistent/picture.emf"));
  uint32_t px = 0;
  // An unopened Metafile is not rendered.
  EXPECT_FALSE(metafile_render_argb32(none, reinterpret_cast<uint8_t*>(&px), 1, 1, 4));
}

TEST(Metafile, PicturesBeyondTheImageLimitsAreNotDrawn) {
  const struct {
    int width, height;
    bool allowed;
  } cases[] = {
      {794, 1123, true},    // A4 at 96 dpi
      {1000, 32767, true},  // the tallest enhanced metafile bitmap
      {8000, 8000, true},  {26000, 26000, false}, {32767, 32767, false}, {32768, 1, false}, {0, 100, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(metafile_size_allowed(c.width, c.height), c.allowed) << c.width << " x " << c.height;
}

// Opens and renders; the result does not matter, finishing does.
void survive(const std::string& bytes) {
  Metafile mf;
  if (!metafile_open(mf, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return;
  // 64 x 128 pixels with a stride of 64 * 4 bytes.
  std::vector<uint32_t> px(64 * 128);
  metafile_render_argb32(mf, reinterpret_cast<uint8_t*>(px.data()), 64, 128, 256);
}

TEST(Metafile, DamagedAndHostileFilesNeverCrashOrHang) {
  const std::string emf = scene_emf(), wmf = scene_wmf();
  // Every truncation.
  for (const std::string* f : {&emf, &wmf})
    for (std::size_t n = 0; n < f->size(); n += 3) survive(f->substr(0, n));
  // Random damage.
  std::mt19937 rng(5);
  // A fixed seed gives the same 400 damaged copies each run; each copy gets four overwrites of 1
  // or 4 bytes with all ones, 0x7FFF or a random value.
  for (int i = 0; i < 400; ++i) {
    std::string f = i % 2 ? emf : wmf;
    for (int k = 0; k < 4; ++k) {
      // size - 4 keeps a 4-byte write inside the string.
      const std::size_t at = rng() % (f.size() - 4);
      const uint32_t v = rng() % 3 == 0 ? 0xFFFFFFFFu : rng() % 3 == 0 ? 0x7FFF : rng();
      std::memcpy(&f[at], &v, rng() % 2 ? 4 : 1);
    }
    survive(f);
  }
  // Crafted records after a valid start.
  const std::string big_dib = [] {
    // The bitmap header claims 65535 x 65535 at 32 bits, but only 4 bytes of pixels follow.
    std::string s;
    put32(s, 40), put32(s, 65535), put32(s, 65535), put16(s, 1), put16(s, 32);
    for (int i = 0; i < 6; ++i) put32(s, 0);
    return s + "tiny";
  }();
  // Each case starts after a valid rectangle and ends with a record carrying big_dib.
  std::vector<std::vector<std::pair<uint32_t, std::vector<int32_t>>>> emf_cases = {
      {{86, {0, 0, 0, 0, 0x7FFFFFFF}}, {92, {0, 0, 0, 0, 0x7FFFFFFF}}},                         // huge point counts
      {{91, {0, 0, 0, 0, 0x3FFFFFFF, 0x7FFFFFFF, 1, 2}}},                                       // huge polygon counts
      {{81, {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0x7FFFFFF0, 40, 80, 48, 0, 0x00CC0020, 400, 400}}},  // offsets outside
      {{37, {0xFFFF}}, {40, {0x7FFFFFFF}}, {37, {int32_t(0x80001234)}}},                        // bad object indices
      {{34, {-1000000}}, {34, {1000000}}, {33, {}}, {34, {-1}}, {34, {-1}}},
      {{17, {8}}, {9, {0, 0}}, {43, {0, 0, 10, 10}}, {9, {1, 0x7FFFFFFF}}, {42, {0, 0, 10, 10}}},
      {{82, {1, 0x7FFFFFFF, 0, 0, 0, 400, 0, 0}},
       {37, {1}},
       {84, {0, 0, 0, 0, 1, 0, 0, 10, 10, 0x7FFFFFFF, 76, 6, 0, 0, 9, 9, 76}}},
      {{35, {0x7F800000, 0, 0, 0x7F800000, 0, 0}}, {43, {0, 0, 10, 10}}},  // infinite world transform
      {{36, {0x4B000000, 0, 0, 0x4B000000, 0, 0, 2}}, {42, {-2000000000, -2000000000, 2000000000, 2000000000}}},
      {{38, {1, 1, 0, 0, 0}}, {37, {1}}, {45, {-2000000000, 0, 2000000000, 10, 5, 5, 5, 5}}},  // dashed huge arc
      {{59, {}}, {62, {}}, {64, {}}, {60, {}}, {67, {5}}, {61, {}}, {60, {}}},
      {{75, {0x7FFFFFFF, 5}}, {75, {48, 1, 32, 1, 0x7FFFFFFF, 0, 0, 0, 0, 0}}},
  };
  for (const auto& records : emf_cases) {
    Emf e;
    e.rec(43, {1, 1, 5, 5});
    for (const auto& [type, ints] : records) e.rec(type, ints);
    e.rec(81, {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 80, int32_t(big_dib.size()), 80, 4, 0, 0x00CC0020, 10, 10}, big_dib);
    survive(e.finish(1000, 2000));
  }
  // Record sizes of 0 and past the end.
  std::string zero = scene_emf();
  // 108 + 4 is the size field of the first record after the header.
  std::memset(&zero[108 + 4], 0, 4);
  survive(zero);
  std::string beyond = scene_emf();
  const uint32_t huge = 0x7FFFFFF0;
  std::memcpy(&beyond[108 + 4], &huge, 4);
  survive(beyond);
  std::string wmf_zero = scene_wmf();
  // 22 placeable bytes plus 18 header bytes put the first record's size field at byte 40.
  std::memset(&wmf_zero[40], 0, 4);
  survive(wmf_zero);
  Wmf w;
  w.rec(0x0324, {0x7FFF, 1, 1});
  w.rec(0x0538, {0x7FFF, 0x7FFF});
  w.rec(0x0A32, {10, 10, 0x7FFF, 6});
  // 70 brushes created and never deleted, while finish declares 0xFFFF objects.
  for (int i = 0; i < 70000; i += 1000) w.rec(0x02FC, {0, 0, 0, 0});
  w.rec(0x0F43, {0x20, 0xCC, 0, 4, 4, 0, 0, 400, 400, 10, 10}, big_dib);
  w.rec(0x0127, {-30000});
  // A zero window extent followed by a rectangle.
  w.rec(0x020C, {0, 0}), w.rec(0x041B, {10, 10, 0, 0});
  survive(w.finish(1000, 2000, 0xFFFF));
}

}  // namespace

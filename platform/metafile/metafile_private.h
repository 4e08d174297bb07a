// Inside of the metafile player: byte access, bitmaps, the drawing state
// shared by the EMF and WMF players, and the two players.
#pragma once

#include "platform/metafile/metafile.h"
#include "platform/metafile/metafile_bytes.h"

#include <cairo.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace metafile_detail {

using SurfacePtr = std::shared_ptr<cairo_surface_t>;

// Decodes a device-independent bitmap: `info` holds the header and colour
// table (and bit-field masks), `bits` the pixel rows. With `palette_indices`
// the colour table holds 16-bit palette indices (DIB_PAL_COLORS). Returns an
// opaque ARGB32 surface with the top row first, or null for anything
// malformed, unsupported or too large.
SurfacePtr dib_decode(Bytes info, Bytes bits, bool palette_indices);

// The same for a packed bitmap (header, colour table and rows in one block).
SurfacePtr dib_decode_packed(Bytes dib, bool palette_indices);

// Text of the files as characters in UTF-8, each with the index of its first
// source unit (to sum per-unit advances into per-character ones).
struct TextChars {
  std::vector<std::string> chars;
  std::vector<std::size_t> first_unit;
  std::string joined() const;
};

// From `units` UTF-16LE code units (unpaired surrogates become U+FFFD).
TextChars text_from_utf16(Bytes text, std::size_t units);
// From `count` 8-bit characters: UTF-8 when the bytes are valid UTF-8, else
// Windows-1252.
TextChars text_from_ansi(Bytes text, std::size_t count);

struct Pt {
  double x = 0, y = 0;
};

struct Pen {
  uint32_t style = 0;  // PS_* style, end cap and join bits
  double width = 0;    // logical units; 0 draws one pixel wide
  uint32_t color = 0;  // 0x00BBGGRR
  bool cosmetic = true;
};

struct Brush {
  uint32_t style = 0;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN ...
  uint32_t color = 0xFFFFFF;
  uint32_t hatch = 0;
  SurfacePtr pattern;  // for pattern brushes
};

struct Font {
  int32_t height = 0, width = 0, escapement = 0, weight = 400;
  bool italic = false, underline = false, strike_out = false;
  uint8_t charset = 0;
  std::string face;
};

struct GdiObject {
  enum class Kind { empty, pen, brush, font, other } kind = Kind::empty;
  Pen pen;
  Brush brush;
  Font font;
};

// Stock objects (index with the high bit set in EMF).
bool stock_object(uint32_t index, GdiObject& out);

enum : int {
  mm_text = 1,
  mm_lometric,
  mm_himetric,
  mm_loenglish,
  mm_hienglish,
  mm_twips,
  mm_isotropic,
  mm_anisotropic
};

struct DcState {
  int map_mode = mm_text;
  double window_org_x = 0, window_org_y = 0, window_ext_x = 1, window_ext_y = 1;
  double viewport_org_x = 0, viewport_org_y = 0, viewport_ext_x = 1, viewport_ext_y = 1;
  cairo_matrix_t world{1, 0, 0, 1, 0, 0};
  Pen pen;
  Brush brush;
  Font font;
  uint32_t text_color = 0, bk_color = 0xFFFFFF;
  int bk_mode = 2;    // OPAQUE
  int fill_mode = 1;  // ALTERNATE
  uint32_t text_align = 0;
  int arc_direction = 1;  // counter-clockwise
  double miter_limit = 10;
  Pt current;
};

// The drawing state and operations of one playback ("device context").
// Logical coordinates go through the world transform, the window/viewport
// mapping and the base matrix (metafile device units to output pixels).
class Dc {
 public:
  Dc(cairo_t* cr, const cairo_matrix_t& base, double device_px_per_mm_x, double device_px_per_mm_y);

  DcState s;

  // Call after changing the mapping fields of `s`.
  void mapping_changed();
  bool mapping_valid() const { return valid_; }

  // Figures: built in logical units into the current path; painted unless a
  // path bracket is open.
  void move_to(Pt p);
  void line_to(Pt p);
  void polyline(const std::vector<Pt>& pts, bool closed, bool fill);
  void poly_polygon(const std::vector<std::vector<Pt>>& polys, bool closed, bool fill);
  void poly_bezier(const std::vector<Pt>& pts, bool from_current);
  void poly_line_to(const std::vector<Pt>& pts);
  // PolyDraw: each point with its PT_* type (move, line, Bezier, close flag).
  void poly_draw(const std::vector<Pt>& pts, const std::vector<uint8_t>& types);
  void rectangle(double l, double t, double r, double b);
  void round_rect(double l, double t, double r, double b, double cw, double ch);
  void ellipse(double l, double t, double r, double b);
  enum ArcKind { arc_open, arc_chord, arc_pie, arc_to };
  void arc(ArcKind kind, double l, double t, double r, double b, Pt start, Pt end);
  void angle_arc(Pt centre, double radius, double start_deg, double sweep_deg);
  void set_pixel(Pt p, uint32_t color);

  // Paths.
  void begin_path();
  void end_path();
  void close_figure();
  void abort_path();
  void fill_path(bool fill, bool stroke);
  void clip_path(int mode);

  // Clipping (rectangles in logical units, regions in metafile device units).
  void intersect_clip_rect(double l, double t, double r, double b);
  void exclude_clip_rect(double l, double t, double r, double b);
  void clip_region(const std::vector<MetafileRect>& rects, int mode);
  void fill_region(const std::vector<MetafileRect>& rects, const Brush& brush);

  void save();
  void restore(int which);

  // Bitmaps: the part (sx, sy, sw, sh) of `image` (top row first) is drawn
  // into the logical rectangle (x, y, w, h).
  void draw_image(const SurfacePtr& image, double x, double y, double w, double h, double sx, double sy, double sw,
                  double sh);
  // A raster operation without a source (PATCOPY, BLACKNESS, WHITENESS ...).
  void pattern_blt(double x, double y, double w, double h, uint32_t rop);

  // Text at logical point `at`; `dx` holds per-character advances in
  // logical units (empty: the font's own); `options` are ETO_* flags and
  // `rect` (left, top, right, bottom, logical) their rectangle, or null.
  void text_out(Pt at, const TextChars& text, const std::vector<double>& dx, uint32_t options, const double* rect);

 private:
  cairo_t* cr_;
  cairo_matrix_t base_;
  cairo_matrix_t m_{1, 0, 0, 1, 0, 0};  // logical -> output pixels
  double px_per_mm_x_, px_per_mm_y_;
  bool valid_ = true;
  bool in_path_ = false;
  cairo_path_t* saved_path_ = nullptr;  // the closed path bracket, in output pixels
  std::vector<DcState> stack_;
  int cairo_depth_ = 0;

 public:
  ~Dc();
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;

 private:
  bool usable(Pt p) const;
  void begin_figure();
  void finish_figure(bool fill, bool stroke);
  void set_source_brush(const Brush& brush);
  void stroke_device_path();
  void fill_device_path(const Brush& brush);
  double pen_width_px() const;
  void set_color(uint32_t color);
  cairo_path_t* take_path();
  void put_path(cairo_path_t* path);
};

// Playback of the records after the header.
void emf_play(const Metafile& mf, cairo_t* cr, int width, int height);
void wmf_play(const Metafile& mf, cairo_t* cr, int width, int height);

}  // namespace metafile_detail

// The drawing state and operations shared by the EMF and WMF players.
#include "platform/metafile/metafile_private.h"

#include <algorithm>
#include <cmath>

namespace metafile_detail {
namespace {

constexpr double pi = 3.14159265358979323846;
// Output coordinates beyond this are outside anything cairo can draw; a
// figure reaching that far is dropped.
constexpr double max_coordinate = 4.0e6;

enum : uint32_t {
  bs_solid = 0,
  bs_null = 1,
  bs_hatched = 2,
  bs_pattern = 3,
  bs_dibpattern = 5,
  bs_dibpatternpt = 6,
  ps_solid = 0,
  ps_dash = 1,
  ps_dot = 2,
  ps_dashdot = 3,
  ps_dashdotdot = 4,
  ps_null = 5,
  ps_alternate = 8,
  ta_updatecp = 1,
  ta_right = 2,
  ta_center = 6,
  ta_bottom = 8,
  ta_baseline = 24,
  eto_opaque = 2,
  eto_clipped = 4,
  rgn_and = 1,
  rgn_or = 2,
  rgn_diff = 4,
  rgn_copy = 5,
};

// Checks all six matrix entries, because cairo enters an error state when handed NaN or infinite
// values.
bool finite(const cairo_matrix_t& m) {
  return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) &&
         std::isfinite(m.x0) && std::isfinite(m.y0);
}

// A matrix cairo accepts without going into its error state.
bool matrix_usable(const cairo_matrix_t& m) {
  if (!finite(m)) return false;
  const double det = m.xx * m.yy - m.xy * m.yx;
  // A determinant that is near zero, NaN or infinite would make the matrix singular or unstable to
  // invert; the negated comparison also rejects NaN.
  if (!(std::fabs(det) > 1e-18) || !std::isfinite(det)) return false;
  for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
    if (std::fabs(v) > 1e12) return false;
  // The final invert test catches any matrix cairo itself would still reject.
  cairo_matrix_t copy = m;
  return cairo_matrix_invert(&copy) == CAIRO_STATUS_SUCCESS;
}

// Keeps an open path bracket across an operation that uses cairo's path.
class PathKeeper {
 public:
  // The path is copied under an identity matrix, so it is held in device coordinates and comes
  // back correctly even if the operation changes the matrix. The path is then cleared so the
  // operation starts from an empty path.
  PathKeeper(cairo_t* cr, bool active) : cr_(cr) {
    if (!active) return;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    path_ = cairo_copy_path(cr_);
    cairo_restore(cr_);
    cairo_new_path(cr_);
  }
  // Whatever path the operation left behind is replaced by the saved one; a copy that failed is
  // dropped, leaving the path empty.
  ~PathKeeper() {
    if (!path_) return;
    cairo_new_path(cr_);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    if (path_->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, path_);
    cairo_restore(cr_);
    cairo_path_destroy(path_);
  }
  PathKeeper(const PathKeeper&) = delete;
  PathKeeper& operator=(const PathKeeper&) = delete;

 private:
  cairo_t* cr_;
  cairo_path_t* path_ = nullptr;
};

// Adds an elliptical arc around (cx, cy) with radii (rx, ry) from angle a1
// to a2 (radians, in the logical y-down sense), increasing or decreasing.
void add_arc(cairo_t* cr, double cx, double cy, double rx, double ry, double a1, double a2, bool increasing) {
  // Scaling a unit circle gives an ellipse; save and restore limit the scaling to the arc's
  // points, so later strokes keep their line width.
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  if (increasing)
    cairo_arc(cr, 0, 0, 1, a1, a2);
  else
    cairo_arc_negative(cr, 0, 0, 1, a1, a2);
  cairo_restore(cr);
}

// Builds an 8x8 repeating tile whose lines lie on row 4, column 4, the main diagonal or the
// anti-diagonal, or on a combination of these. Where the background is not opaque, the pixels off
// the lines stay fully transparent.
SurfacePtr hatch_surface(uint32_t hatch, uint32_t color, uint32_t background, bool opaque) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  const int stride = cairo_image_surface_get_stride(s) / 4;
  // Colours arrive with red in the low byte; 0x0000FF becomes 0xFFFF0000, opaque red in ARGB.
  auto argb = [](uint32_t c) { return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool h = y == 4, v = x == 4, f = x == y, b = x + y == 7;
      bool on = false;
      switch (hatch) {
        case 0:
          on = h;
          break;
        case 1:
          on = v;
          break;
        case 2:
          on = f;
          break;
        case 3:
          on = b;
          break;
        case 4:
          on = h || v;
          break;
        // Any hatch value above 4 draws both diagonals.
        default:
          on = f || b;
          break;
      }
      data[y * stride + x] = on ? argb(color) : opaque ? argb(background) : 0;
    }
  cairo_surface_mark_dirty(s);
  return SurfacePtr(s, cairo_surface_destroy);
}

}  // namespace

// Resets out and fills in a brush, pen or font for the indices it knows; any other index gives
// kind other and returns false, except 15, which returns true.
bool stock_object(uint32_t index, GdiObject& out) {
  out = GdiObject{};
  auto brush = [&](uint32_t style, uint32_t color) {
    out.kind = GdiObject::Kind::brush;
    out.brush.style = style;
    out.brush.color = color;
  };
  auto pen = [&](uint32_t style, uint32_t color) {
    out.kind = GdiObject::Kind::pen;
    out.pen.style = style;
    out.pen.color = color;
  };
  switch (index) {
    case 0:
      brush(bs_solid, 0xFFFFFF);
      return true;
    case 1:
      brush(bs_solid, 0xC0C0C0);
      return true;
    case 2:
      brush(bs_solid, 0x808080);
      return true;
    case 3:
      brush(bs_solid, 0x404040);
      return true;
    case 4:
      brush(bs_solid, 0x000000);
      return true;
    case 5:
      brush(bs_null, 0);
      return true;
    case 6:
      pen(ps_solid, 0xFFFFFF);
      return true;
    case 7:
      pen(ps_solid, 0x000000);
      return true;
    case 8:
      pen(ps_null, 0);
      return true;
    case 10:
    case 11:
    case 16:
      out.kind = GdiObject::Kind::font;
      out.font.face = "monospace";
      out.font.height = 16;
      return true;
    case 12:
    case 13:
    case 14:
    case 17:
      out.kind = GdiObject::Kind::font;
      out.font.face = "sans-serif";
      out.font.height = 16;
      return true;
    case 18:
      brush(bs_solid, 0xFFFFFF);
      return true;
    case 19:
      pen(ps_solid, 0x000000);
      return true;
    default:
      out.kind = GdiObject::Kind::other;
      return index == 15;
  }
}

// The matrix is built at once, so drawing works before the first mapping record.
Dc::Dc(cairo_t* cr, const cairo_matrix_t& base, double device_px_per_mm_x, double device_px_per_mm_y)
    : cr_(cr), base_(base), px_per_mm_x_(device_px_per_mm_x), px_per_mm_y_(device_px_per_mm_y) {
  mapping_changed();
}

// Frees the path kept by end_path and undoes every cairo_save made by save(), so cr goes back to
// the depth it had before.
Dc::~Dc() {
  if (saved_path_) cairo_path_destroy(saved_path_);
  while (cairo_depth_ > 0) {
    cairo_restore(cr_);
    --cairo_depth_;
  }
}

// Builds the transform from logical to output coordinates. Fixed map modes turn a unit into
// millimetres and then into device pixels, with y negated so logical y grows upward. Example:
// lometric at 4 px/mm gives sx 0.4 and sy -0.4.
void Dc::mapping_changed() {
  double sx = 1, sy = 1;
  auto fixed = [&](double mm_per_unit) {
    sx = mm_per_unit * px_per_mm_x_;
    sy = -mm_per_unit * px_per_mm_y_;
  };
  switch (s.map_mode) {
    case mm_lometric:
      fixed(0.1);
      break;
    case mm_himetric:
      fixed(0.01);
      break;
    case mm_loenglish:
      fixed(0.254);
      break;
    case mm_hienglish:
      fixed(0.0254);
      break;
    case mm_twips:
      fixed(25.4 / 1440);
      break;
    case mm_isotropic:
    case mm_anisotropic:
      // A zero window extent gives a scale of 0, which makes the matrix singular, so valid_ turns
      // false and drawing stops until the mapping changes again.
      sx = s.window_ext_x != 0 ? s.viewport_ext_x / s.window_ext_x : 0;
      sy = s.window_ext_y != 0 ? s.viewport_ext_y / s.window_ext_y : 0;
      // Isotropic mapping uses the smaller of the two scales on both axes, each keeping its own
      // sign.
      if (s.map_mode == mm_isotropic) {
        const double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default:
      break;
  }
  // Maps the window origin onto the viewport origin: x' = viewport_org_x + (x - window_org_x) *
  // sx.
  const cairo_matrix_t page{
      sx, 0, 0, sy, s.viewport_org_x - s.window_org_x * sx, s.viewport_org_y - s.window_org_y * sy};
  cairo_matrix_t t;
  // cairo_matrix_multiply applies its first matrix first, so points pass through the world
  // transform, then the page mapping, then base_.
  cairo_matrix_multiply(&t, &s.world, &page);
  cairo_matrix_multiply(&m_, &t, &base_);
  // While the matrix is unusable, cairo keeps the last good matrix and drawing calls return early.
  valid_ = matrix_usable(m_);
  if (valid_) cairo_set_matrix(cr_, &m_);
}

// A point is usable when its output position is finite and within max_coordinate on both axes.
bool Dc::usable(Pt p) const {
  double x = p.x, y = p.y;
  cairo_matrix_transform_point(&m_, &x, &y);
  return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < max_coordinate && std::fabs(y) < max_coordinate;
}

void Dc::set_color(uint32_t c) {
  // Colours hold red in the low byte, green in the middle and blue in the high byte.
  cairo_set_source_rgb(cr_, (c & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c >> 16 & 0xFF) / 255.0);
}

// Hatched brushes draw their background only when bk_mode is 2. Pattern brushes use their stored
// surface, and a brush with no surface falls back to its plain colour.
void Dc::set_source_brush(const Brush& brush) {
  SurfacePtr surface;
  if (brush.style == bs_hatched)
    surface = hatch_surface(brush.hatch, brush.color, s.bk_color, s.bk_mode == 2);
  else if (brush.style == bs_pattern || brush.style == bs_dibpattern || brush.style == bs_dibpatternpt)
    surface = brush.pattern;
  if (!surface) {
    set_color(brush.color);
    return;
  }
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface.get());
  // The tile repeats across the whole fill; nearest filtering keeps its pixels sharp.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr_, pattern);
  // cairo_set_source takes its own reference, so the pattern can be released here.
  cairo_pattern_destroy(pattern);
}

// Cosmetic pens and pens of zero width are one pixel wide; other pens scale with the length of the
// mapped x axis. Example: width 10 with m_.xx 0.4 gives 4 px. The result is clamped to 1..1e5.
double Dc::pen_width_px() const {
  if (s.pen.cosmetic || s.pen.width <= 0) return 1;
  const double w = s.pen.width * std::hypot(m_.xx, m_.yx);
  return std::isfinite(w) ? std::clamp(w, 1.0, 1e5) : 1;
}

// Filling happens under an identity matrix, so pattern tiles line up with device pixels. The path
// is preserved so a stroke can follow, and the logical matrix is restored afterwards.
void Dc::fill_device_path(const Brush& brush) {
  if (brush.style == bs_null) return;
  // A fill mode of 2 means winding; anything else means even-odd.
  cairo_set_fill_rule(cr_, s.fill_mode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_identity_matrix(cr_);
  set_source_brush(brush);
  cairo_fill_preserve(cr_);
  cairo_set_matrix(cr_, &m_);
}

void Dc::stroke_device_path() {
  // The pen style packs the line style into bits 0-3, the cap into bits 8-11 and the join into
  // bits 12-15; values other than those tested give round caps and joins.
  const uint32_t style = s.pen.style & 0xF;
  if (style == ps_null) return;
  const double width = pen_width_px();
  // With an identity matrix the line width is taken in device pixels, unaffected by the mapping.
  cairo_identity_matrix(cr_);
  cairo_set_line_width(cr_, width);
  const uint32_t cap = s.pen.style & 0xF00, join = s.pen.style & 0xF000;
  cairo_set_line_cap(cr_, cap == 0x100   ? CAIRO_LINE_CAP_SQUARE
                          : cap == 0x200 ? CAIRO_LINE_CAP_BUTT
                                         : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, join == 0x1000   ? CAIRO_LINE_JOIN_BEVEL
                           : join == 0x2000 ? CAIRO_LINE_JOIN_MITER
                                            : CAIRO_LINE_JOIN_ROUND);
  cairo_set_miter_limit(cr_, std::clamp(s.miter_limit, 1.0, 100.0));
  std::vector<double> dashes;
  switch (style) {
    case ps_dash:
      // Dash lengths are multiples of the pen width for geometric pens and plain pixels for
      // cosmetic ones. Example: a dashed pen 4 px wide gives 72 on and 24 off.
      dashes = {18, 6};
      break;
    case ps_dot:
      dashes = {3, 3};
      break;
    case ps_dashdot:
      dashes = {9, 6, 3, 6};
      break;
    case ps_dashdotdot:
      dashes = {9, 3, 3, 3, 3, 3};
      break;
    case ps_alternate:
      dashes = {1, 1};
      break;
    default:
      break;
  }
  if (!dashes.empty()) {
    // Dashing a figure far larger than the page would take very long.
    double x1, y1, x2, y2;
    // The extents are in device pixels because the matrix is identity; a figure 65536 px or more
    // across is stroked solid.
    cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
    if (x2 - x1 < 65536 && y2 - y1 < 65536) {
      const double unit = s.pen.cosmetic ? 1 : width;
      for (double& d : dashes) d *= unit;
      cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
    }
  }
  set_color(s.pen.color);
  cairo_stroke_preserve(cr_);
  // The dash is cleared so later strokes, such as text underlines, come out solid.
  cairo_set_dash(cr_, nullptr, 0, 0);
  cairo_set_matrix(cr_, &m_);
}

// Inside a path bracket figures add to the open path; outside it each figure starts a fresh path.
void Dc::begin_figure() {
  if (!in_path_) cairo_new_path(cr_);
  cairo_set_matrix(cr_, &m_);
}

// Inside a bracket nothing is painted: the path waits for fill_path or clip_path.
void Dc::finish_figure(bool fill, bool stroke) {
  if (in_path_) return;
  if (fill) fill_device_path(s.brush);
  if (stroke) stroke_device_path();
  cairo_new_path(cr_);
}

// The current position always moves. Outside a bracket nothing more is needed, since later figures
// begin with their own move.
void Dc::move_to(Pt p) {
  s.current = p;
  if (in_path_ && valid_ && usable(p)) {
    cairo_set_matrix(cr_, &m_);
    cairo_move_to(cr_, p.x, p.y);
  }
}

// The current position moves before the checks, so a later line starts from p even when this
// segment is not drawn.
void Dc::line_to(Pt p) {
  const Pt from = s.current;
  s.current = p;
  if (!valid_ || !usable(from) || !usable(p)) return;
  begin_figure();
  // Inside a bracket the segment continues the open subpath; otherwise it starts at the old
  // current position.
  if (!in_path_ || !cairo_has_current_point(cr_)) cairo_move_to(cr_, from.x, from.y);
  cairo_line_to(cr_, p.x, p.y);
  finish_figure(false, true);
}

// A polyline is handled as a set holding one polygon.
void Dc::polyline(const std::vector<Pt>& pts, bool closed, bool fill) { poly_polygon({pts}, closed, fill); }

void Dc::poly_polygon(const std::vector<std::vector<Pt>>& polys, bool closed, bool fill) {
  // A single unusable point drops the whole set, so no shape is drawn in part.
  if (!valid_) return;
  for (const auto& poly : polys)
    for (const Pt& p : poly)
      if (!usable(p)) return;
  begin_figure();
  for (const auto& poly : polys) {
    if (poly.empty()) continue;
    cairo_move_to(cr_, poly[0].x, poly[0].y);
    for (std::size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr_, poly[i].x, poly[i].y);
    if (closed) cairo_close_path(cr_);
  }
  // Only closed shapes are filled; open polylines are just stroked.
  finish_figure(fill && closed, true);
}

void Dc::poly_line_to(const std::vector<Pt>& pts) {
  if (pts.empty()) return;
  const Pt from = s.current;
  // The current position ends at the last point, even if drawing is skipped below.
  s.current = pts.back();
  if (!valid_ || !usable(from)) return;
  for (const Pt& p : pts)
    if (!usable(p)) return;
  begin_figure();
  if (!in_path_ || !cairo_has_current_point(cr_)) cairo_move_to(cr_, from.x, from.y);
  for (const Pt& p : pts) cairo_line_to(cr_, p.x, p.y);
  finish_figure(false, true);
}

// Each point has a type byte: bits 0x06 select a move (0x06), a line (0x02) or a Bezier (0x04)
// that uses this point and the next two, and bit 0x01 closes the figure after the point. After a
// curve, i sits on its end point, so the close flag and the current position refer to that point.
void Dc::poly_draw(const std::vector<Pt>& pts, const std::vector<uint8_t>& types) {
  if (pts.empty() || pts.size() != types.size()) return;
  const Pt from = s.current;
  if (!valid_ || !usable(from)) return;
  for (const Pt& p : pts)
    if (!usable(p)) return;
  begin_figure();
  if (!in_path_ || !cairo_has_current_point(cr_)) cairo_move_to(cr_, from.x, from.y);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const uint8_t kind = types[i] & 0x06;
    if (kind == 0x06) {
      cairo_move_to(cr_, pts[i].x, pts[i].y);
    } else if (kind == 0x02) {
      cairo_line_to(cr_, pts[i].x, pts[i].y);
    } else if (kind == 0x04 && i + 2 < pts.size()) {
      cairo_curve_to(cr_, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
      i += 2;
    } else {
      // Drawing stops at the first point that cannot be used; the current position stays at the
      // last point drawn.
      break;  // a Bezier without its three points ends the figure
    }
    if (types[i] & 0x01) cairo_close_path(cr_);
    s.current = pts[i];
  }
  finish_figure(false, true);
}

// With from_current the current position is the first point. Only whole curves are drawn: (n - 1)
// / 3 of them, and left-over points are ignored. Example: 6 points give 1 curve from points 0 to
// 3, and the current position becomes point 3.
void Dc::poly_bezier(const std::vector<Pt>& pts, bool from_current) {
  std::vector<Pt> all;
  if (from_current) all.push_back(s.current);
  all.insert(all.end(), pts.begin(), pts.end());
  if (all.size() < 4) return;
  const std::size_t curves = (all.size() - 1) / 3;
  if (from_current) s.current = all[curves * 3];
  if (!valid_) return;
  for (std::size_t i = 0; i <= curves * 3; ++i)
    if (!usable(all[i])) return;
  begin_figure();
  if (!from_current || !in_path_ || !cairo_has_current_point(cr_)) cairo_move_to(cr_, all[0].x, all[0].y);
  for (std::size_t c = 0; c < curves; ++c) {
    const Pt* q = &all[1 + 3 * c];
    cairo_curve_to(cr_, q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y);
  }
  finish_figure(false, true);
}

void Dc::rectangle(double l, double t, double r, double b) {
  if (!valid_ || !usable({l, t}) || !usable({r, b})) return;
  begin_figure();
  // Corners are normalised, so reversed coordinates still give a positive width and height.
  cairo_rectangle(cr_, std::min(l, r), std::min(t, b), std::fabs(r - l), std::fabs(b - t));
  finish_figure(true, true);
}

void Dc::round_rect(double l, double t, double r, double b, double cw, double ch) {
  if (!valid_ || !usable({l, t}) || !usable({r, b})) return;
  const double x0 = std::min(l, r), x1 = std::max(l, r), y0 = std::min(t, b), y1 = std::max(t, b);
  // The corner radii are half the corner ellipse, capped at half the box. Example: a corner width
  // of 40 on a box 30 wide gives rx 15.
  const double rx = std::min(std::fabs(cw) / 2, (x1 - x0) / 2), ry = std::min(std::fabs(ch) / 2, (y1 - y0) / 2);
  // A zero radius on either axis falls back to a plain rectangle.
  if (rx <= 0 || ry <= 0) {
    rectangle(l, t, r, b);
    return;
  }
  begin_figure();
  cairo_new_sub_path(cr_);
  // Four quarter-ellipse arcs from top right round to top left; the close joins the last arc back
  // to the first.
  add_arc(cr_, x1 - rx, y0 + ry, rx, ry, -pi / 2, 0, true);
  add_arc(cr_, x1 - rx, y1 - ry, rx, ry, 0, pi / 2, true);
  add_arc(cr_, x0 + rx, y1 - ry, rx, ry, pi / 2, pi, true);
  add_arc(cr_, x0 + rx, y0 + ry, rx, ry, pi, 3 * pi / 2, true);
  cairo_close_path(cr_);
  finish_figure(true, true);
}

void Dc::ellipse(double l, double t, double r, double b) {
  if (!valid_ || !usable({l, t}) || !usable({r, b})) return;
  const double rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
  // An ellipse with zero width or height draws nothing.
  if (rx <= 0 || ry <= 0) return;
  begin_figure();
  cairo_new_sub_path(cr_);
  add_arc(cr_, (l + r) / 2, (t + b) / 2, rx, ry, 0, 2 * pi, true);
  cairo_close_path(cr_);
  finish_figure(true, true);
}

void Dc::arc(ArcKind kind, double l, double t, double r, double b, Pt start, Pt end) {
  if (!valid_ || !usable({l, t}) || !usable({r, b})) return;
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
  if (rx <= 0 || ry <= 0) return;
  // Angles are taken after normalising to the unit circle, so the start and end points only give
  // directions and need not lie on the ellipse.
  const double a1 = std::atan2((start.y - cy) / ry, (start.x - cx) / rx);
  double a2 = std::atan2((end.y - cy) / ry, (end.x - cx) / rx);
  // Counter-clockwise as seen on the page: decreasing angles when the
  // logical axes are not mirrored.
  const bool mirrored = m_.xx * m_.yy - m_.xy * m_.yx < 0;
  const bool counter_clockwise = s.arc_direction != 2;
  const bool increasing = counter_clockwise == mirrored;
  // Equal start and end directions draw a full ellipse in the chosen direction.
  if (std::fabs(a2 - a1) < 1e-12) a2 = increasing ? a1 + 2 * pi : a1 - 2 * pi;
  begin_figure();
  // A pie starts at the centre and the close joins the arc back to it; arc_to joins the arc to the
  // current position with a line; a plain arc or chord starts a new subpath.
  if (kind == arc_pie) {
    cairo_move_to(cr_, cx, cy);
  } else if (kind == arc_to) {
    if (!in_path_ || !cairo_has_current_point(cr_)) cairo_move_to(cr_, s.current.x, s.current.y);
  } else {
    cairo_new_sub_path(cr_);
  }
  add_arc(cr_, cx, cy, rx, ry, a1, a2, increasing);
  // After arc_to the current position is the end point on the ellipse.
  if (kind == arc_to) s.current = {cx + rx * std::cos(a2), cy + ry * std::sin(a2)};
  if (kind == arc_chord || kind == arc_pie) cairo_close_path(cr_);
  finish_figure(kind == arc_chord || kind == arc_pie, true);
}

// Angles are in degrees, counter-clockwise on the page, so they are negated for y-down drawing;
// the sweep is clamped to ten turns either way.
void Dc::angle_arc(Pt centre, double radius, double start_deg, double sweep_deg) {
  if (!valid_ || !std::isfinite(radius) || !std::isfinite(start_deg) || !std::isfinite(sweep_deg) ||
      !usable({centre.x - radius, centre.y - radius}) || !usable({centre.x + radius, centre.y + radius}))
    return;
  // Angles count counter-clockwise on the page, so negate them in y-down terms.
  const double a1 = -start_deg * pi / 180, a2 = -(start_deg + std::clamp(sweep_deg, -3600.0, 3600.0)) * pi / 180;
  begin_figure();
  if (!in_path_ || !cairo_has_current_point(cr_)) cairo_move_to(cr_, s.current.x, s.current.y);
  // A zero radius draws no arc, but the current position still moves to the centre.
  if (radius > 0) add_arc(cr_, centre.x, centre.y, radius, radius, a1, a2, a2 > a1);
  s.current = {centre.x + radius * std::cos(a2), centre.y + radius * std::sin(a2)};
  finish_figure(false, true);
}

// Paints a rectangle snapped to whole device pixels, at least 1x1 and as large as one logical
// unit. PathKeeper keeps an open bracket path intact.
void Dc::set_pixel(Pt p, uint32_t color) {
  if (!valid_ || !usable(p)) return;
  PathKeeper keep(cr_, in_path_);
  double x = p.x, y = p.y;
  cairo_matrix_transform_point(&m_, &x, &y);
  cairo_identity_matrix(cr_);
  cairo_rectangle(cr_, std::floor(x), std::floor(y), std::max(1.0, std::fabs(m_.xx)), std::max(1.0, std::fabs(m_.yy)));
  set_color(color);
  cairo_fill(cr_);
  cairo_set_matrix(cr_, &m_);
}

// The path is copied in device coordinates, so it no longer depends on later mapping changes; a
// copy in error gives null.
cairo_path_t* Dc::take_path() {
  cairo_identity_matrix(cr_);
  cairo_path_t* path = cairo_copy_path(cr_);
  if (valid_) cairo_set_matrix(cr_, &m_);
  if (path && path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    path = nullptr;
  }
  return path;
}

// The matrix is left as identity, because the device-space fill and stroke that follow expect it.
void Dc::put_path(cairo_path_t* path) {
  cairo_new_path(cr_);
  cairo_identity_matrix(cr_);
  if (path) cairo_append_path(cr_, path);
}

// Starting a bracket discards a path that was ended but never used.
void Dc::begin_path() {
  if (saved_path_) cairo_path_destroy(saved_path_);
  saved_path_ = nullptr;
  in_path_ = true;
  cairo_new_path(cr_);
}

// Only one ended path is held at a time; a new one replaces the last.
void Dc::end_path() {
  if (!in_path_) return;
  in_path_ = false;
  if (saved_path_) cairo_path_destroy(saved_path_);
  saved_path_ = take_path();
  cairo_new_path(cr_);
}

void Dc::close_figure() {
  if (in_path_ && cairo_has_current_point(cr_)) cairo_close_path(cr_);
}

void Dc::abort_path() {
  in_path_ = false;
  if (saved_path_) cairo_path_destroy(saved_path_);
  saved_path_ = nullptr;
  cairo_new_path(cr_);
}

// An open bracket is ended first. The saved path is used up, so a second call does nothing.
void Dc::fill_path(bool fill, bool stroke) {
  if (in_path_) end_path();
  if (!saved_path_) return;
  put_path(saved_path_);
  if (fill) fill_device_path(s.brush);
  if (stroke) stroke_device_path();
  cairo_new_path(cr_);
  if (valid_) cairo_set_matrix(cr_, &m_);
  cairo_path_destroy(saved_path_);
  saved_path_ = nullptr;
}

// Copy resets the clip and then intersects; and intersects; diff intersects with everything
// outside the path. Any other mode leaves the clip unchanged but still uses up the path.
void Dc::clip_path(int mode) {
  if (in_path_) end_path();
  if (!saved_path_) return;
  if (mode == rgn_copy) cairo_reset_clip(cr_);
  if (mode == rgn_and || mode == rgn_copy || mode == rgn_diff) {
    put_path(saved_path_);
    if (mode == rgn_diff) {
      // The large rectangle is added in device coordinates, since put_path left the matrix at
      // identity; with even-odd filling it keeps only the area outside the path.
      cairo_rectangle(cr_, -max_coordinate, -max_coordinate, 2 * max_coordinate, 2 * max_coordinate);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    } else {
      cairo_set_fill_rule(cr_, s.fill_mode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    }
    cairo_clip(cr_);
  }
  cairo_new_path(cr_);
  if (valid_) cairo_set_matrix(cr_, &m_);
  cairo_path_destroy(saved_path_);
  saved_path_ = nullptr;
}

// The rectangle is given in logical coordinates and intersected with the current clip.
void Dc::intersect_clip_rect(double l, double t, double r, double b) {
  if (!valid_ || !usable({l, t}) || !usable({r, b})) return;
  PathKeeper keep(cr_, in_path_);
  cairo_new_path(cr_);
  cairo_set_matrix(cr_, &m_);
  cairo_rectangle(cr_, std::min(l, r), std::min(t, b), std::fabs(r - l), std::fabs(b - t));
  cairo_clip(cr_);
}

void Dc::exclude_clip_rect(double l, double t, double r, double b) {
  if (!valid_ || !usable({l, t}) || !usable({r, b})) return;
  PathKeeper keep(cr_, in_path_);
  cairo_new_path(cr_);
  cairo_identity_matrix(cr_);
  // A large device-space rectangle plus the logical rectangle, filled even-odd, leaves everything
  // outside the logical rectangle as the clip.
  cairo_rectangle(cr_, -max_coordinate, -max_coordinate, 2 * max_coordinate, 2 * max_coordinate);
  cairo_set_matrix(cr_, &m_);
  cairo_rectangle(cr_, std::min(l, r), std::min(t, b), std::fabs(r - l), std::fabs(b - t));
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr_);
}

// Region rectangles are given in base_ coordinates, bypassing the world and page transforms. With
// copy and no rectangles the clip is just reset.
void Dc::clip_region(const std::vector<MetafileRect>& rects, int mode) {
  PathKeeper keep(cr_, in_path_);
  if (mode == rgn_copy) cairo_reset_clip(cr_);
  if (rects.empty() || (mode != rgn_and && mode != rgn_copy && mode != rgn_diff)) {
    if (valid_) cairo_set_matrix(cr_, &m_);
    return;
  }
  cairo_new_path(cr_);
  if (mode == rgn_diff) {
    cairo_identity_matrix(cr_);
    cairo_rectangle(cr_, -max_coordinate, -max_coordinate, 2 * max_coordinate, 2 * max_coordinate);
  }
  cairo_set_matrix(cr_, &base_);
  for (const auto& r : rects)
    cairo_rectangle(cr_, r.left, r.top, static_cast<double>(r.right) - r.left, static_cast<double>(r.bottom) - r.top);
  // Winding merges overlapping rectangles into one area; even-odd is needed in diff mode to cut
  // them out of the large rectangle.
  cairo_set_fill_rule(cr_, mode == rgn_diff ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_);
  if (valid_) cairo_set_matrix(cr_, &m_);
}

void Dc::fill_region(const std::vector<MetafileRect>& rects, const Brush& brush) {
  if (rects.empty()) return;
  PathKeeper keep(cr_, in_path_);
  cairo_new_path(cr_);
  cairo_set_matrix(cr_, &base_);
  for (const auto& r : rects)
    cairo_rectangle(cr_, r.left, r.top, static_cast<double>(r.right) - r.left, static_cast<double>(r.bottom) - r.top);
  const int fill_mode = s.fill_mode;
  // Winding is forced for the region so overlapping rectangles do not cancel out; the caller's
  // fill mode comes back afterwards.
  s.fill_mode = 2;
  fill_device_path(brush);
  s.fill_mode = fill_mode;
  cairo_new_path(cr_);
  if (valid_) cairo_set_matrix(cr_, &m_);
}

// Each level keeps the state and one cairo save, so that restore and the destructor can undo both
// together.
void Dc::save() {
  if (stack_.size() >= 1000) return;  // deeper nesting is not worth the memory
  stack_.push_back(s);
  cairo_save(cr_);
  ++cairo_depth_;
}

// A negative value pops that many levels; a positive value pops down to which - 1 saved levels.
// Example: with 3 levels, 2 pops 2 and -1 pops 1. Zero and out-of-range values do nothing.
void Dc::restore(int which) {
  const long long depth = static_cast<long long>(stack_.size());
  const long long pops = which < 0 ? -static_cast<long long>(which) : depth - which + 1;
  if (which == 0 || pops <= 0 || pops > depth) return;
  for (long long i = 0; i < pops; ++i) {
    s = stack_.back();
    stack_.pop_back();
    cairo_restore(cr_);
    --cairo_depth_;
  }
  // The restored state may hold another mapping, so the matrix is rebuilt.
  mapping_changed();
}

void Dc::draw_image(const SurfacePtr& image, double x, double y, double w, double h, double sx, double sy, double sw,
                    double sh) {
  // Source sizes must be positive; destination sizes may be negative, which flips the image.
  if (!valid_ || !image || !(sw > 0) || !(sh > 0) || w == 0 || h == 0) return;
  if (!usable({x, y}) || !usable({x + w, y + h})) return;
  // The matrix maps source pixels to the destination: translate to (x, y), then scale by w / sw
  // and h / sh.
  cairo_matrix_t mm = m_;
  cairo_matrix_translate(&mm, x, y);
  cairo_matrix_scale(&mm, w / sw, h / sh);
  if (!matrix_usable(mm)) return;
  PathKeeper keep(cr_, in_path_);
  cairo_new_path(cr_);
  cairo_set_matrix(cr_, &mm);
  cairo_rectangle(cr_, 0, 0, sw, sh);
  cairo_set_source_surface(cr_, image.get(), -sx, -sy);
  // Padding repeats the edge pixels, so filtering does not fade the border to transparent.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  // Enlarged pixels stay sharp (as the stretch mode COLORONCOLOR keeps them);
  // reduced ones are averaged.
  const bool enlarged = std::fabs(mm.xx * mm.yy - mm.xy * mm.yx) >= 1;
  // A determinant of at least 1 means each source pixel covers at least one device pixel.
  cairo_pattern_set_filter(cairo_get_source(cr_), enlarged ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_fill(cr_);
  cairo_set_matrix(cr_, &m_);
}

// Fills the rectangle with the current brush, black or white according to the raster code; all
// other codes draw nothing.
void Dc::pattern_blt(double x, double y, double w, double h, uint32_t rop) {
  if (!valid_ || !usable({x, y}) || !usable({x + w, y + h})) return;
  Brush brush;
  if (rop == 0x00F00021)
    brush = s.brush;  // PATCOPY
  else if (rop == 0x00000042)
    brush.color = 0;  // BLACKNESS
  else if (rop == 0x00FF0062)
    brush.color = 0xFFFFFF;  // WHITENESS
  else
    return;
  PathKeeper keep(cr_, in_path_);
  cairo_new_path(cr_);
  cairo_set_matrix(cr_, &m_);
  cairo_rectangle(cr_, std::min(x, x + w), std::min(y, y + h), std::fabs(w), std::fabs(h));
  fill_device_path(brush);
  cairo_new_path(cr_);
}

// The steps run in this order: opaque rectangle, optional clip, font set-up, advances, alignment,
// background, glyphs, underline and strikeout, then the new current position. Inside a bracket the
// glyph outlines join the path and nothing is painted.
void Dc::text_out(Pt at, const TextChars& text, const std::vector<double>& dx, uint32_t options, const double* rect) {
  if (!valid_) return;
  const bool to_path = in_path_;
  const Pt ref = (s.text_align & ta_updatecp) ? s.current : at;
  if (!usable(ref)) return;

  // Background rectangle and clipping of ExtTextOut.
  if (rect && !to_path && (options & eto_opaque) && usable({rect[0], rect[1]}) && usable({rect[2], rect[3]})) {
    // The opaque rectangle is drawn before the empty-text check, so it appears even with no
    // characters.
    cairo_new_path(cr_);
    cairo_set_matrix(cr_, &m_);
    cairo_rectangle(cr_, std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::fabs(rect[2] - rect[0]),
                    std::fabs(rect[3] - rect[1]));
    Brush bk;
    bk.color = s.bk_color;
    fill_device_path(bk);
    cairo_new_path(cr_);
  }
  if (text.chars.empty()) return;
  // This save is undone at the end, so the clip and font settings do not outlive the call.
  cairo_save(cr_);
  if (rect && !to_path && (options & eto_clipped) && usable({rect[0], rect[1]}) && usable({rect[2], rect[3]})) {
    cairo_new_path(cr_);
    cairo_set_matrix(cr_, &m_);
    cairo_rectangle(cr_, std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::fabs(rect[2] - rect[0]),
                    std::fabs(rect[3] - rect[1]));
    cairo_clip(cr_);
  }

  // The font: its height in output pixels, upright whatever the mapping.
  const double x_scale = std::hypot(m_.xx, m_.yx), y_scale = std::hypot(m_.xy, m_.yy);
  cairo_identity_matrix(cr_);
  cairo_select_font_face(cr_, s.font.face.empty() ? "sans-serif" : s.font.face.c_str(),
                         s.font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         s.font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  // At size 1 the extents give the ascent and descent per em, so cell is the cell height per em.
  cairo_set_font_size(cr_, 1);
  cairo_font_extents_t unit;
  cairo_font_extents(cr_, &unit);
  const double cell = unit.ascent + unit.descent > 0 ? unit.ascent + unit.descent : 1;
  double em = 0;
  // A negative height gives the em size directly; a positive one is the cell height, so it is
  // divided by cell; zero uses 12 logical units. Example: height 20, y_scale 0.5 and cell 1.2 give
  // em 8.33.
  if (s.font.height < 0)
    em = -static_cast<double>(s.font.height) * y_scale;
  else if (s.font.height > 0)
    em = s.font.height * y_scale / cell;
  else
    em = 12 * y_scale;
  // Text larger than four times the output is not drawn (nor measured).
  cairo_surface_t* target = cairo_get_target(cr_);
  const double limit = 4.0 * std::max(cairo_image_surface_get_width(target), cairo_image_surface_get_height(target));
  // The negated test also rejects NaN, and the saved state is undone before returning.
  if (!(em >= 0.5 && em <= limit)) {
    cairo_restore(cr_);
    cairo_set_matrix(cr_, &m_);
    return;
  }
  // Escapement is in tenths of a degree counter-clockwise; it is negated for y-down. Example: 900
  // gives -pi/2, a baseline running up the page.
  const double angle = -(s.font.escapement / 10.0) * pi / 180;
  cairo_matrix_t font_matrix;
  cairo_matrix_init_scale(&font_matrix, em, em);
  cairo_matrix_rotate(&font_matrix, angle);
  cairo_set_font_matrix(cr_, &font_matrix);

  // Advances along the baseline in output pixels.
  std::vector<double> advance(text.chars.size(), 0);
  double total = 0;
  for (std::size_t i = 0; i < text.chars.size(); ++i) {
    // Given spacings are logical widths along the baseline; other characters use their measured
    // advance under the rotated font matrix, hence the hypot.
    if (i < dx.size()) {
      advance[i] = dx[i] * x_scale;
    } else {
      cairo_text_extents_t e;
      cairo_text_extents(cr_, text.chars[i].c_str(), &e);
      advance[i] = std::hypot(e.x_advance, e.y_advance);
    }
    // Advances that are not finite or exceed the limit count as 0.
    if (!std::isfinite(advance[i]) || std::fabs(advance[i]) > limit) advance[i] = 0;
    total += advance[i];
  }
  const double ux = std::cos(angle), uy = std::sin(angle);  // along the baseline
  // v points down the page at right angles to the baseline.
  const double vx = -uy, vy = ux;                           // down the page
  const double ascent = unit.ascent * em, descent = unit.descent * em;
  // By default the reference point is the top of the cell, so the baseline lies one ascent below
  // it.
  double h_off = 0, v_off = ascent;
  // ta_center covers both horizontal alignment bits and ta_baseline both vertical ones, so masking
  // with them tells the choices apart.
  if ((s.text_align & ta_center) == ta_center)
    h_off = -total / 2;
  else if ((s.text_align & ta_center) == ta_right)
    h_off = -total;
  if ((s.text_align & ta_baseline) == ta_baseline)
    v_off = 0;
  else if ((s.text_align & ta_baseline) == ta_bottom)
    v_off = -descent;
  double ox = ref.x, oy = ref.y;
  cairo_matrix_transform_point(&m_, &ox, &oy);
  // (bx, by) is the start of the baseline in device pixels.
  const double bx = ox + ux * h_off + vx * v_off, by = oy + uy * h_off + vy * v_off;

  if (!to_path) {
    if (s.bk_mode == 2) {
      // Opaque background behind the text cell.
      cairo_new_path(cr_);
      // The background starts at the top of the cell and runs the full advance, then down by
      // ascent plus descent.
      cairo_move_to(cr_, bx - vx * ascent, by - vy * ascent);
      cairo_rel_line_to(cr_, ux * total, uy * total);
      cairo_rel_line_to(cr_, vx * (ascent + descent), vy * (ascent + descent));
      cairo_rel_line_to(cr_, -ux * total, -uy * total);
      cairo_close_path(cr_);
      set_color(s.bk_color);
      cairo_fill(cr_);
    }
    cairo_new_path(cr_);
  }
  set_color(s.text_color);
  double pos = 0;
  for (std::size_t i = 0; i < text.chars.size(); ++i) {
    cairo_move_to(cr_, bx + ux * pos, by + uy * pos);
    if (to_path)
      cairo_text_path(cr_, text.chars[i].c_str());
    else
      cairo_show_text(cr_, text.chars[i].c_str());
    pos += advance[i];
  }
  if (!to_path && (s.font.underline || s.font.strike_out)) {
    const double thick = std::max(1.0, em / 14);
    // Underline sits 0.12 em below the baseline and strikeout 0.28 em above it; 1e9 marks a
    // decoration that is turned off.
    for (double off : {s.font.underline ? em * 0.12 : 1e9, s.font.strike_out ? -em * 0.28 : 1e9}) {
      if (off > 1e8) continue;
      cairo_new_path(cr_);
      cairo_move_to(cr_, bx + vx * off, by + vy * off);
      cairo_rel_line_to(cr_, ux * total, uy * total);
      cairo_set_line_width(cr_, thick);
      cairo_stroke(cr_);
    }
  }
  if (!to_path) cairo_new_path(cr_);
  cairo_restore(cr_);
  cairo_set_matrix(cr_, &m_);

  if (s.text_align & ta_updatecp) {
    // The new position is the reference point plus the total advance, not the aligned start,
    // mapped back to logical coordinates; it stays unchanged if the matrix cannot be inverted.
    double ex = ox + ux * total, ey = oy + uy * total;
    cairo_matrix_t inverse = m_;
    if (cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS) {
      cairo_matrix_transform_point(&inverse, &ex, &ey);
      s.current = {ex, ey};
    }
  }
}

}  // namespace metafile_detail

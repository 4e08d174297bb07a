// Playback of enhanced metafile (EMF) records.
#include "platform/metafile/metafile_private.h"

#include <algorithm>
#include <cmath>

namespace metafile_detail {
namespace {

// Upper bound on the object indices slot() will grow the table to, so one record cannot make the
// table arbitrarily large.
constexpr std::size_t max_objects = 65536;

// Each point is two signed 16-bit values, 4 bytes; when the whole run does not lie inside r the
// result is empty and callers skip the record.
std::vector<Pt> points16(Bytes r, uint64_t off, uint64_t count) {
  std::vector<Pt> pts;
  if (!r.has(off, count * 4)) return pts;
  pts.reserve(count);
  for (uint64_t i = 0; i < count; ++i) pts.push_back({double(r.i16(off + 4 * i)), double(r.i16(off + 4 * i + 2))});
  return pts;
}

// Each point is two signed 32-bit values, 8 bytes apart; an out-of-range run gives an empty
// result.
std::vector<Pt> points32(Bytes r, uint64_t off, uint64_t count) {
  std::vector<Pt> pts;
  if (!r.has(off, count * 8)) return pts;
  pts.reserve(count);
  for (uint64_t i = 0; i < count; ++i) pts.push_back({double(r.i32(off + 8 * i)), double(r.i32(off + 8 * i + 4))});
  return pts;
}

// Polygons of POLYPOLYLINE / POLYPOLYGON records (16- or 32-bit points).
std::vector<std::vector<Pt>> poly_polys(Bytes r, bool small) {
  std::vector<std::vector<Pt>> polys;
  // The polygon count is at 24 and the total point count at 28; n counts start at 32 and the
  // points follow them. Example: n = 2, total = 5, 32-bit: counts at 32..39, points at 40 for 40
  // bytes.
  const uint64_t n = r.u32(24), total = r.u32(28);
  const uint64_t counts_at = 32, points_at = counts_at + 4 * n, size = small ? 4 : 8;
  if (!r.has(counts_at, 4 * n) || !r.has(points_at, total * size)) return polys;
  uint64_t used = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t c = r.u32(counts_at + 4 * i);
    // Comparing with total - used keeps used <= total without overflow; a count larger than the
    // points left rejects the whole record.
    if (c > total - used) return {};
    polys.push_back(small ? points16(r, points_at + used * size, c) : points32(r, points_at + used * size, c));
    used += c;
  }
  return polys;
}

// Region data: header size at 0, rectangle count at 8, then rectangles of four 32-bit values after
// the header; the loop stops at the first rectangle that is not fully inside the data.
std::vector<MetafileRect> region_rects(Bytes rgn) {
  std::vector<MetafileRect> rects;
  const uint32_t header = rgn.u32(0);
  if (header < 32 || !rgn.has(0, header)) return rects;
  const uint64_t count = rgn.u32(8);
  for (uint64_t i = 0; i < count && rgn.has(header + 16 * i, 16); ++i) {
    const uint64_t at = header + 16 * i;
    rects.push_back({rgn.i32(at), rgn.i32(at + 4), rgn.i32(at + 8), rgn.i32(at + 12)});
  }
  return rects;
}

// Reads a wide logical font at o: height, width, escapement, weight at 16, four flag bytes at
// 20..23 and a face name of up to 32 UTF-16 units at 28, ending at the first zero unit.
Font log_font_w(Bytes r, uint64_t o) {
  Font f;
  f.height = r.i32(o);
  f.width = r.i32(o + 4);
  f.escapement = r.i32(o + 8);
  f.weight = r.i32(o + 16);
  f.italic = r.u8(o + 20) != 0;
  f.underline = r.u8(o + 21) != 0;
  f.strike_out = r.u8(o + 22) != 0;
  f.charset = r.u8(o + 23);
  std::size_t units = 0;
  while (units < 32 && r.u16(o + 28 + 2 * units) != 0) ++units;
  f.face = text_from_utf16(r.sub(o + 28, 64), units).joined();
  return f;
}

// A 12-byte core header always stores rows bottom-up; otherwise a positive height at 8 means
// bottom-up.
bool bottom_up(Bytes info) { return info.u32(0) == 12 || info.i32(8) > 0; }

// Six 32-bit floats, taken in order as cairo's xx, yx, xy, yy, x0, y0.
cairo_matrix_t xform(Bytes r, uint64_t o) {
  return cairo_matrix_t{r.f32(o), r.f32(o + 4), r.f32(o + 8), r.f32(o + 12), r.f32(o + 16), r.f32(o + 20)};
}

// Callers only install matrices this accepts, so the world transform never holds NaN or infinity.
bool finite(const cairo_matrix_t& m) {
  return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) &&
         std::isfinite(m.x0) && std::isfinite(m.y0);
}

// Plays one record at a time into the Dc's state or drawing calls, and keeps the object table
// indexed by the handle numbers records use; the table starts at the declared handle count clamped
// to 1..4096 and grows in slot().
class EmfPlayer {
 public:
  EmfPlayer(Dc& dc, uint32_t handles) : dc_(dc) { objects_.resize(std::clamp<uint32_t>(handles, 1, 4096)); }
  void play(uint32_t type, Bytes r);

 private:
  // Index 0 is never given out; the returned pointer is into objects_ and stays valid only until
  // the next resize.
  GdiObject* slot(uint32_t index) {
    if (index == 0 || index >= max_objects) return nullptr;
    if (index >= objects_.size()) objects_.resize(index + 1);
    return &objects_[index];
  }
  void select(uint32_t index);
  void text(Bytes r, bool wide);
  void image(const SurfacePtr& img, Bytes info, double x, double y, double w, double h, double sx, double sy, double sw,
             double sh, bool y_from_bottom);

  Dc& dc_;
  std::vector<GdiObject> objects_;
};

// Indices with the high bit set name stock objects by their low 31 bits, copied into a local; an
// unknown stock object, an out-of-range index, or a slot whose kind is not pen, brush or font
// leaves the state unchanged.
void EmfPlayer::select(uint32_t index) {
  GdiObject stock;
  const GdiObject* obj = nullptr;
  if (index & 0x80000000u) {
    if (stock_object(index & 0x7FFFFFFFu, stock)) obj = &stock;
  } else if (index < objects_.size()) {
    obj = &objects_[index];
  }
  if (!obj) return;
  if (obj->kind == GdiObject::Kind::pen) dc_.s.pen = obj->pen;
  if (obj->kind == GdiObject::Kind::brush) dc_.s.brush = obj->brush;
  if (obj->kind == GdiObject::Kind::font) dc_.s.font = obj->font;
}

// Needs the 76 bytes up to the advance offset: reference point at 36, character count at 44,
// string offset at 48, options at 52, rectangle at 56..68, advance offset at 72.
void EmfPlayer::text(Bytes r, bool wide) {
  if (!r.has(0, 76)) return;
  const Pt at{double(r.i32(36)), double(r.i32(40))};
  const uint64_t chars = r.u32(44), off_string = r.u32(48), off_dx = r.u32(72);
  const uint32_t options = r.u32(52);
  const double rect[4] = {double(r.i32(56)), double(r.i32(60)), double(r.i32(64)), double(r.i32(68))};
  // The count is clamped to what r can hold, in units of two bytes for UTF-16 and one for ANSI.
  const TextChars t = wide ? text_from_utf16(r.from(off_string), std::min<uint64_t>(chars, r.n / 2))
                           : text_from_ansi(r.from(off_string), std::min<uint64_t>(chars, r.n));
  std::vector<double> dx;
  // With pairs, each x advance is followed by a y advance, so x values are 8 bytes apart and only
  // x is read.
  const uint64_t step = (options & 0x2000) ? 8 : 4;  // ETO_PDY: pairs of advances
  if (off_dx != 0 && chars > 0 && r.has(off_dx, chars * step)) {
    for (std::size_t i = 0; i < t.chars.size(); ++i) {
      // Advances are stored per code unit; a character made of several units gets their sum, e.g.
      // two units of 5 give 10. The last character runs to the record's count.
      const std::size_t end = i + 1 < t.chars.size() ? t.first_unit[i + 1] : chars;
      double sum = 0;
      for (std::size_t u = t.first_unit[i]; u < end; ++u) sum += r.i32(off_dx + step * u);
      dx.push_back(sum);
    }
  }
  // The rectangle is passed only when the opaque (2) or clipped (4) option bit is set.
  dc_.text_out(at, t, dx, options, (options & 6) ? rect : nullptr);
}

void EmfPlayer::image(const SurfacePtr& img, Bytes info, double x, double y, double w, double h, double sx, double sy,
                      double sw, double sh, bool y_from_bottom) {
  if (!img) return;
  const double height = cairo_image_surface_get_height(img.get());
  // Source y counted from the bottom is turned into a top-based row, e.g. height 100, sy 10, sh 20
  // gives 70.
  if (y_from_bottom && bottom_up(info)) sy = height - sy - sh;
  dc_.draw_image(img, x, y, w, h, sx, sy, sw, sh);
}

void EmfPlayer::play(uint32_t type, Bytes r) {
  DcState& s = dc_.s;
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:  // POLYBEZIER, POLYGON, POLYLINE, POLYBEZIERTO, POLYLINETO
    case 85:
    case 86:
    case 87:
    case 88:
    case 89: {  // the same with 16-bit points
      // The 16-bit forms 85..89 map onto 2..6 by subtracting 83; the count is at 24 after the
      // bounds rectangle, points at 28.
      const bool small = type >= 85;
      const uint32_t kind = small ? type - 83 : type;
      const auto pts = small ? points16(r, 28, r.u32(24)) : points32(r, 28, r.u32(24));
      // Empty means no points or points beyond the record, and the record is skipped.
      if (pts.empty()) break;
      if (kind == 2) dc_.poly_bezier(pts, false);
      if (kind == 3) dc_.polyline(pts, true, true);
      if (kind == 4) dc_.polyline(pts, false, false);
      if (kind == 5) dc_.poly_bezier(pts, true);
      if (kind == 6) dc_.poly_line_to(pts);
      break;
    }
    case 7:
    case 8:
    case 90:
    case 91: {  // POLYPOLYLINE, POLYPOLYGON (32- and 16-bit)
      const bool small = type >= 90, polygon = type == 8 || type == 91;
      const auto polys = poly_polys(r, small);
      if (!polys.empty()) dc_.poly_polygon(polys, polygon, polygon);
      break;
    }
    case 56:
    case 92: {  // POLYDRAW, POLYDRAW16: points, then one type byte each
      const uint64_t count = r.u32(24), size = type == 92 ? 4 : 8;
      // The count points and then count type bytes must all lie in the record before any are read.
      if (!r.has(28, count * size + count)) break;
      const auto pts = type == 92 ? points16(r, 28, count) : points32(r, 28, count);
      const Bytes types = r.sub(28 + count * size, count);
      dc_.poly_draw(pts, std::vector<uint8_t>(types.p, types.p + types.n));
      break;
    }
    case 9:
      // Any change to window or viewport alters the logical-to-device mapping, so mapping_changed
      // follows each.
      s.window_ext_x = r.i32(8), s.window_ext_y = r.i32(12), dc_.mapping_changed();
      break;
    case 10:
      s.window_org_x = r.i32(8), s.window_org_y = r.i32(12), dc_.mapping_changed();
      break;
    case 11:
      s.viewport_ext_x = r.i32(8), s.viewport_ext_y = r.i32(12), dc_.mapping_changed();
      break;
    case 12:
      s.viewport_org_x = r.i32(8), s.viewport_org_y = r.i32(12), dc_.mapping_changed();
      break;
    case 15:
      dc_.set_pixel({double(r.i32(8)), double(r.i32(12))}, r.u32(16));
      break;
    case 17:
      // Only mapping modes 1 to 8 are taken; other values are ignored.
      if (r.u32(8) >= 1 && r.u32(8) <= 8) s.map_mode = static_cast<int>(r.u32(8)), dc_.mapping_changed();
      break;
    case 18:
      s.bk_mode = static_cast<int>(r.u32(8));
      break;
    case 19:
      s.fill_mode = static_cast<int>(r.u32(8));
      break;
    case 22:
      s.text_align = r.u32(8);
      break;
    case 24:
      s.text_color = r.u32(8);
      break;
    case 25:
      s.bk_color = r.u32(8);
      break;
    case 27:
      dc_.move_to({double(r.i32(8)), double(r.i32(12))});
      break;
    case 29:
      dc_.exclude_clip_rect(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
      break;
    case 30:
      dc_.intersect_clip_rect(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
      break;
    case 31:
    case 32: {  // SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX
      const int32_t xn = r.i32(8), xd = r.i32(12), yn = r.i32(16), yd = r.i32(20);
      // A zero denominator skips the record. Example: extent 100, xn 3, xd 2 gives 150.
      if (xd == 0 || yd == 0) break;
      double& ex = type == 31 ? s.viewport_ext_x : s.window_ext_x;
      double& ey = type == 31 ? s.viewport_ext_y : s.window_ext_y;
      ex = ex * xn / xd;
      ey = ey * yn / yd;
      dc_.mapping_changed();
      break;
    }
    case 33:
      dc_.save();
      break;
    case 34:
      dc_.restore(r.i32(8));
      break;
    case 35: {
      const cairo_matrix_t m = xform(r, 8);
      // The matrix is installed only when its 24 bytes are in the record and all values are
      // finite.
      if (r.has(8, 24) && finite(m)) s.world = m, dc_.mapping_changed();
      break;
    }
    case 36: {
      if (!r.has(8, 28)) break;
      const cairo_matrix_t m = xform(r, 8);
      // Mode 1 resets to identity, 2 applies m before the current transform, 3 after it, 4
      // replaces it; any other mode leaves the transform unchanged.
      const uint32_t mode = r.u32(32);
      cairo_matrix_t result = s.world;
      if (mode == 1)
        cairo_matrix_init_identity(&result);
      else if (mode == 2)
        cairo_matrix_multiply(&result, &m, &s.world);
      else if (mode == 3)
        cairo_matrix_multiply(&result, &s.world, &m);
      else if (mode == 4)
        result = m;
      if (finite(result)) s.world = result, dc_.mapping_changed();
      break;
    }
    case 37:
      select(r.u32(8));
      break;
    case 38:  // CREATEPEN
      // Slot index at 8, style at 12, width at 16, colour at 24; a zero width is cosmetic.
      if (GdiObject* o = slot(r.u32(8)); o && r.has(0, 28)) {
        *o = GdiObject{};
        o->kind = GdiObject::Kind::pen;
        o->pen.style = r.u32(12);
        o->pen.width = r.i32(16);
        o->pen.cosmetic = r.i32(16) == 0;
        o->pen.color = r.u32(24);
      }
      break;
    case 95:  // EXTCREATEPEN
      if (GdiObject* o = slot(r.u32(8)); o && r.has(0, 52)) {
        *o = GdiObject{};
        o->kind = GdiObject::Kind::pen;
        // The low 16 bits hold the style, bits 16..19 the pen type (zero is cosmetic); brush style
        // 1 at 36 draws nothing, so the pen becomes style 5.
        o->pen.style = r.u32(28) & 0xFFFF;
        o->pen.cosmetic = (r.u32(28) & 0xF0000) == 0;
        o->pen.width = r.u32(32);
        o->pen.color = r.u32(40);
        if (r.u32(36) == 1) o->pen.style = 5;  // a null brush draws nothing
      }
      break;
    case 39:  // CREATEBRUSHINDIRECT
      if (GdiObject* o = slot(r.u32(8)); o && r.has(0, 24)) {
        *o = GdiObject{};
        o->kind = GdiObject::Kind::brush;
        o->brush.style = r.u32(12);
        o->brush.color = r.u32(16);
        o->brush.hatch = r.u32(20);
      }
      break;
    case 93:
    case 94:  // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
      if (GdiObject* o = slot(r.u32(8)); o && r.has(0, 32)) {
        *o = GdiObject{};
        o->kind = GdiObject::Kind::brush;
        // Style 6 with mid-grey as colour; the pattern is decoded from the bitmap info at 16 (size
        // 20) and bits at 24 (size 28), with the usage value at 12 equal to 1 passed on.
        o->brush.style = 6;
        o->brush.color = 0x808080;
        o->brush.pattern = dib_decode(r.sub(r.u32(16), r.u32(20)), r.sub(r.u32(24), r.u32(28)), r.u32(12) == 1);
      }
      break;
    case 82:  // EXTCREATEFONTINDIRECTW
      // The wide logical font spans 92 bytes from offset 12.
      if (GdiObject* o = slot(r.u32(8)); o && r.has(12, 92)) {
        *o = GdiObject{};
        o->kind = GdiObject::Kind::font;
        o->font = log_font_w(r, 12);
      }
      break;
    case 49:  // CREATEPALETTE: takes a slot
      // A palette is never drawn but takes its slot, so later selects and deletes of that index
      // find an object of kind other.
      if (GdiObject* o = slot(r.u32(8))) *o = GdiObject{}, o->kind = GdiObject::Kind::other;
      break;
    case 40:
      // Indices outside the table are ignored.
      if (r.u32(8) < objects_.size()) objects_[r.u32(8)] = GdiObject{};
      break;
    case 41:
      // Centre at 8 and 12, radius at 16, start and sweep angles as floats at 20 and 24.
      dc_.angle_arc({double(r.i32(8)), double(r.i32(12))}, r.u32(16), r.f32(20), r.f32(24));
      break;
    case 42:
      dc_.ellipse(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
      break;
    case 43:
      dc_.rectangle(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
      break;
    case 44:
      dc_.round_rect(r.i32(8), r.i32(12), r.i32(16), r.i32(20), r.i32(24), r.i32(28));
      break;
    case 45:
    case 46:
    case 47:
    case 55: {  // ARC, CHORD, PIE, ARCTO
      if (!r.has(0, 40)) break;
      const Dc::ArcKind kind = type == 45   ? Dc::arc_open
                               : type == 46 ? Dc::arc_chord
                               : type == 47 ? Dc::arc_pie
                                            : Dc::arc_to;
      dc_.arc(kind, r.i32(8), r.i32(12), r.i32(16), r.i32(20), {double(r.i32(24)), double(r.i32(28))},
              {double(r.i32(32)), double(r.i32(36))});
      break;
    }
    case 54:
      dc_.line_to({double(r.i32(8)), double(r.i32(12))});
      break;
    case 57:
      s.arc_direction = r.i32(8);
      break;
    case 58:
      // The miter limit is capped at 100.
      s.miter_limit = std::min<uint32_t>(r.u32(8), 100);
      break;
    case 59:
      dc_.begin_path();
      break;
    case 60:
      dc_.end_path();
      break;
    case 61:
      dc_.close_figure();
      break;
    case 62:
      // FILLPATH fills; 63 (STROKEANDFILLPATH) fills and strokes; 64 (STROKEPATH) only strokes.
      dc_.fill_path(true, false);
      break;
    case 63:
      dc_.fill_path(true, true);
      break;
    case 64:
      dc_.fill_path(false, true);
      break;
    case 67:
      dc_.clip_path(r.i32(8));
      break;
    case 68:
      dc_.abort_path();
      break;
    case 71:  // FILLRGN
      // Brush index at 28, region size at 24, region at 32; only a table slot holding a brush is
      // used, stock brushes are not looked up.
      if (r.u32(28) < objects_.size() && objects_[r.u32(28)].kind == GdiObject::Kind::brush)
        dc_.fill_region(region_rects(r.sub(32, r.u32(24))), objects_[r.u32(28)].brush);
      break;
    case 74:
      // PAINTRGN uses the currently selected brush and a region at 28.
      dc_.fill_region(region_rects(r.sub(28, r.u32(24))), s.brush);
      break;    // PAINTRGN
    case 75: {  // EXTSELECTCLIPRGN
      const uint32_t size = r.u32(8);
      // Region size at 8, mode at 12; size zero passes an empty list with the mode.
      dc_.clip_region(size ? region_rects(r.sub(16, size)) : std::vector<MetafileRect>{}, r.i32(12));
      break;
    }
    case 76:
    case 77:
    case 114: {  // BITBLT, STRETCHBLT, ALPHABLEND
      // The fixed part of these records is 100 bytes; with no bitmap info the raster operation at
      // 40 is played as a pattern fill.
      if (!r.has(0, 100)) break;
      const double x = r.i32(24), y = r.i32(28), w = r.i32(32), h = r.i32(36);
      const uint32_t off_bmi = r.u32(84), cb_bmi = r.u32(88);
      if (cb_bmi == 0) {
        dc_.pattern_blt(x, y, w, h, r.u32(40));
        break;
      }
      // STRETCHBLT and ALPHABLEND carry a source width and height at 100 and 104; BITBLT, or a
      // record too short for them, copies at destination size.
      const bool stretch = type != 76 && r.has(0, 108);
      const double sw = stretch ? r.i32(100) : w, sh = stretch ? r.i32(104) : h;
      const Bytes info = r.sub(off_bmi, cb_bmi);
      image(dib_decode(info, r.sub(r.u32(92), r.u32(96)), r.u32(80) == 1), info, x, y, w, h, r.i32(44), r.i32(48), sw,
            sh, false);
      break;
    }
    case 80: {  // SETDIBITSTODEVICE
      // Destination at 24, source origin at 32, and one width and height at 40 and 44 used for
      // both source and destination.
      if (!r.has(0, 76)) break;
      const Bytes info = r.sub(r.u32(48), r.u32(52));
      const double sw = r.i32(40), sh = r.i32(44);
      image(dib_decode(info, r.sub(r.u32(56), r.u32(60)), r.u32(64) == 1), info, r.i32(24), r.i32(28), sw, sh,
            r.i32(32), r.i32(36), sw, sh, true);
      break;
    }
    case 81: {  // STRETCHDIBITS
      if (!r.has(0, 80)) break;
      const uint32_t cb_bmi = r.u32(52);
      // Destination size at 72 and 76, source rectangle at 32..44, raster operation at 68 when
      // there is no bitmap.
      const double x = r.i32(24), y = r.i32(28), w = r.i32(72), h = r.i32(76);
      if (cb_bmi == 0) {
        dc_.pattern_blt(x, y, w, h, r.u32(68));
        break;
      }
      const Bytes info = r.sub(r.u32(48), cb_bmi);
      image(dib_decode(info, r.sub(r.u32(56), r.u32(60)), r.u32(64) == 1), info, x, y, w, h, r.i32(32), r.i32(36),
            r.i32(40), r.i32(44), true);
      break;
    }
    case 83:
      text(r, false);
      break;
    case 84:
      text(r, true);
      break;
    default:
      break;  // records without a drawing effect here
  }
}

}  // namespace

void emf_play(const Metafile& mf, cairo_t* cr, int width, int height) {
  const Bytes file{mf.data.data(), mf.data.size()};
  const MetafileInfo& info = mf.info;
  // The default assumes 96 pixels per inch, about 3.78 pixels per mm.
  double ppmm_x = 96 / 25.4, ppmm_y = 96 / 25.4;
  if (info.device_width_px > 0 && info.device_width_mm > 0 && info.device_height_px > 0 && info.device_height_mm > 0) {
    ppmm_x = double(info.device_width_px) / info.device_width_mm;
    ppmm_y = double(info.device_height_px) / info.device_height_mm;
  }
  // The first record's size; playback starts right after it.
  const uint32_t header = file.u32(4);
  // The reference device's size in micrometres, when given, is the finer measure.
  if (header >= 108 && file.i32(100) > 0 && file.i32(104) > 0 && info.device_width_px > 0 &&
      info.device_height_px > 0) {
    // Example: 1920 pixels over 508000 micrometres gives about 3.78 pixels per mm.
    ppmm_x = info.device_width_px * 1000.0 / file.i32(100);
    ppmm_y = info.device_height_px * 1000.0 / file.i32(104);
  }

  // The frame (0.01 mm) in reference device pixels is mapped onto the output.
  double x0 = info.frame.left / 100.0 * ppmm_x, x1 = info.frame.right / 100.0 * ppmm_x;
  // Example: a frame of 0..21000 at 3.78 pixels per mm spans about 0..794 pixels.
  double y0 = info.frame.top / 100.0 * ppmm_y, y1 = info.frame.bottom / 100.0 * ppmm_y;
  // The negated tests also catch NaN; the bounds rectangle is inclusive, hence the +1.
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) {
    x0 = info.bounds.left, x1 = info.bounds.right + 1.0;
    y0 = info.bounds.top, y1 = info.bounds.bottom + 1.0;
  }
  // With neither a usable frame nor usable bounds nothing is drawn.
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return;
  // Maps x0..x1 onto 0..width, e.g. 0..794 onto 397 pixels gives sx = 0.5.
  const double sx = width / (x1 - x0), sy = height / (y1 - y0);
  const cairo_matrix_t base{sx, 0, 0, sy, -x0 * sx, -y0 * sy};

  Dc dc(cr, base, ppmm_x, ppmm_y);
  EmfPlayer player(dc, info.handle_count);
  uint64_t off = header;
  while (file.has(off, 8)) {
    const uint32_t type = file.u32(off), size = file.u32(off + 4);
    // Requiring at least 8 bytes also ensures off always advances.
    if (size < 8 || !file.has(off, size)) break;  // a record that does not fit ends the playback
    // Type 14 ends the metafile; later bytes are not played.
    if (type == 14) break;                        // EOF
    player.play(type, file.sub(off, size));
    off += size;
  }
}

}  // namespace metafile_detail

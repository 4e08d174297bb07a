// Playback of classic Windows metafile (WMF) records. Parameters are 16-bit
// words, most of them in reverse order (y before x, bottom before top).
#include "platform/metafile/metafile_private.h"

#include <algorithm>

namespace metafile_detail {
namespace {

constexpr std::size_t max_objects = 65535;

// Records start after the header; each is a 32-bit size in words and a
// 16-bit function number, then the parameters (at offset 6).
struct Record {
  // r spans the whole record, size and function included, so parameter words start at byte 6.
  // color reads two parameter words as one 32-bit value.
  uint16_t function = 0;
  Bytes r;
  double w(uint64_t index) const { return r.i16(6 + 2 * index); }  // signed word parameter
  uint16_t u(uint64_t index) const { return r.u16(6 + 2 * index); }
  uint32_t color(uint64_t index) const { return r.u32(6 + 2 * index); }
};

// Reads `count` points as x then y, each a signed word. A truncated list yields no points at all
// rather than a partial one.
std::vector<Pt> points(Bytes r, uint64_t off, uint64_t count) {
  std::vector<Pt> pts;
  if (!r.has(off, count * 4)) return pts;
  for (uint64_t i = 0; i < count; ++i) pts.push_back({double(r.i16(off + 4 * i)), double(r.i16(off + 4 * i + 2))});
  return pts;
}

class WmfPlayer {
 public:
  // The initial table size follows the header's handle count, clamped to 1..4096; create can grow
  // the table further, up to max_objects.
  WmfPlayer(Dc& dc, uint32_t objects) : dc_(dc) { objects_.resize(std::clamp<uint32_t>(objects, 1, 4096)); }
  void play(const Record& rec);

 private:
  // New objects take the lowest free slot.
  GdiObject* create() {
    // Reusing the lowest empty slot keeps indexes in step with the file, which refers to objects
    // by slot. With slots 0 and 1 in use and 0 deleted, the next creation returns slot 0. When the
    // table is full at max_objects, the result is null and the creation is dropped.
    for (auto& o : objects_)
      if (o.kind == GdiObject::Kind::empty) return &o;
    if (objects_.size() >= max_objects) return nullptr;
    objects_.emplace_back();
    return &objects_.back();
  }
  void text(const Record& rec, bool extended);

  Dc& dc_;
  std::vector<GdiObject> objects_;
};

void WmfPlayer::text(const Record& rec, bool extended) {
  const Bytes r = rec.r;
  if (!extended) {  // TEXTOUT: count, string (padded), y, x
    // The string is padded to an even byte count, and y and x follow it: a count of 5 pads to 6,
    // which puts y at byte 14 and x at byte 16.
    const uint64_t count = rec.u(0), padded = (count + 1) & ~uint64_t(1);
    if (!r.has(8, padded + 4)) return;
    const TextChars t = text_from_ansi(r.sub(8, count), count);
    dc_.text_out({double(r.i16(8 + padded + 2)), double(r.i16(8 + padded))}, t, {}, 0, nullptr);
    return;
  }
  // EXTTEXTOUT: y, x, count, options, [rectangle], string (padded), [advances]
  const Pt at{rec.w(1), rec.w(0)};
  const uint64_t count = rec.u(2);
  const uint32_t options = rec.u(3);
  uint64_t off = 14;
  double rect[4] = {0, 0, 0, 0};
  // Any set bit of mask 6 in the options means four rectangle words come before the string.
  const bool has_rect = (options & 6) != 0;
  if (has_rect) {
    if (!r.has(off, 8)) return;
    rect[0] = r.i16(off), rect[1] = r.i16(off + 2), rect[2] = r.i16(off + 4), rect[3] = r.i16(off + 6);
    off += 8;
  }
  const uint64_t available = r.n > off ? r.n - off : 0;
  const TextChars t = text_from_ansi(r.from(off), std::min(count, available));
  const uint64_t dx_at = off + ((count + 1) & ~uint64_t(1));
  std::vector<double> dx;
  // Advances are per source byte, so each character sums those of its bytes, starting from
  // first_unit. For C3 A9 61 read as UTF-8, first_unit is {0, 2}, so the first character gets
  // dx[0] + dx[1] and the second gets dx[2]. Unless all `count` advances are present, dx stays
  // empty and the font's own advances are used.
  if (count > 0 && r.has(dx_at, 2 * count)) {
    for (std::size_t i = 0; i < t.chars.size(); ++i) {
      const std::size_t end = i + 1 < t.chars.size() ? t.first_unit[i + 1] : count;
      double sum = 0;
      for (std::size_t u = t.first_unit[i]; u < end; ++u) sum += r.i16(dx_at + 2 * u);
      dx.push_back(sum);
    }
  }
  dc_.text_out(at, t, dx, options, has_rect ? rect : nullptr);
}

void WmfPlayer::play(const Record& rec) {
  DcState& s = dc_.s;
  const Bytes r = rec.r;
  switch (rec.function) {
    case 0x0201:
      s.bk_color = rec.color(0);
      break;
    case 0x0102:
      s.bk_mode = rec.u(0);
      break;
    case 0x0103:  // SETMAPMODE: the output is the viewport, so only the scalable modes apply
      // Other map modes leave the current one in place, since only these two let the
      // window/viewport pair scale the output.
      if (rec.u(0) == mm_isotropic || rec.u(0) == mm_anisotropic) s.map_mode = rec.u(0), dc_.mapping_changed();
      break;
    case 0x0106:
      s.fill_mode = rec.u(0);
      break;
    case 0x012E:
      s.text_align = rec.u(0);
      break;
    case 0x0209:
      s.text_color = rec.color(0);
      break;
    case 0x020B:
      s.window_org_x = rec.w(1), s.window_org_y = rec.w(0), dc_.mapping_changed();
      break;
    case 0x020C:
      s.window_ext_x = rec.w(1), s.window_ext_y = rec.w(0), dc_.mapping_changed();
      break;
    case 0x020F:
      s.window_org_x += rec.w(1), s.window_org_y += rec.w(0), dc_.mapping_changed();
      break;
    case 0x0410: {  // SCALEWINDOWEXT: yDenom, yNum, xDenom, xNum
      // A zero denominator skips the record. For example, an x extent of 1000 with xNum 1 and
      // xDenom 2 becomes 500.
      if (rec.w(0) == 0 || rec.w(2) == 0) break;
      s.window_ext_x = s.window_ext_x * rec.w(3) / rec.w(2);
      s.window_ext_y = s.window_ext_y * rec.w(1) / rec.w(0);
      dc_.mapping_changed();
      break;
    }
    case 0x0214:
      dc_.move_to({rec.w(1), rec.w(0)});
      break;
    case 0x0213:
      dc_.line_to({rec.w(1), rec.w(0)});
      break;
    case 0x041B:
      dc_.rectangle(rec.w(3), rec.w(2), rec.w(1), rec.w(0));
      break;
    case 0x0418:
      dc_.ellipse(rec.w(3), rec.w(2), rec.w(1), rec.w(0));
      break;
    case 0x061C:
      dc_.round_rect(rec.w(5), rec.w(4), rec.w(3), rec.w(2), rec.w(1), rec.w(0));
      break;
    case 0x0817:
    case 0x081A:
    case 0x0830: {  // ARC, PIE, CHORD
      // The eight parameters run end y, end x, start y, start x, bottom, right, top, left, which
      // is why they are passed in reverse.
      if (!r.has(6, 16)) break;
      const Dc::ArcKind kind = rec.function == 0x0817   ? Dc::arc_open
                               : rec.function == 0x081A ? Dc::arc_pie
                                                        : Dc::arc_chord;
      dc_.arc(kind, rec.w(7), rec.w(6), rec.w(5), rec.w(4), {rec.w(3), rec.w(2)}, {rec.w(1), rec.w(0)});
      break;
    }
    case 0x0324:
    case 0x0325: {  // POLYGON, POLYLINE
      // The count word comes first and the points start at byte 8; a count of 0 or a truncated
      // list draws nothing.
      const auto pts = points(r, 8, rec.u(0));
      if (pts.empty()) break;
      const bool polygon = rec.function == 0x0324;
      dc_.polyline(pts, polygon, polygon);
      break;
    }
    case 0x0538: {  // POLYPOLYGON: count, counts, points
      const uint64_t n = rec.u(0);
      if (!r.has(8, 2 * n)) break;
      std::vector<std::vector<Pt>> polys;
      // The points start after the n count words. If any polygon's points overrun the record, the
      // record ends with nothing drawn, even for polygons already read.
      uint64_t at = 8 + 2 * n;
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t c = r.u16(8 + 2 * i);
        if (!r.has(at, 4 * c)) return;
        polys.push_back(points(r, at, c));
        at += 4 * c;
      }
      dc_.poly_polygon(polys, true, true);
      break;
    }
    case 0x041F:
      dc_.set_pixel({rec.w(3), rec.w(2)}, rec.color(0));
      break;
    case 0x0521:
      text(rec, false);
      break;
    case 0x0A32:
      text(rec, true);
      break;
    case 0x001E:
      dc_.save();
      break;
    case 0x0127:
      dc_.restore(static_cast<int>(rec.w(0)));
      break;
    case 0x0416:
      dc_.intersect_clip_rect(rec.w(3), rec.w(2), rec.w(1), rec.w(0));
      break;
    case 0x0415:
      dc_.exclude_clip_rect(rec.w(3), rec.w(2), rec.w(1), rec.w(0));
      break;
    case 0x012D: {  // SELECTOBJECT
      const uint16_t index = rec.u(0);
      // An index past the table is ignored, and selecting an empty or other-kind slot leaves the
      // state unchanged. The delete record below empties a slot so that create hands it out again.
      if (index >= objects_.size()) break;
      const GdiObject& o = objects_[index];
      if (o.kind == GdiObject::Kind::pen) s.pen = o.pen;
      if (o.kind == GdiObject::Kind::brush) s.brush = o.brush;
      if (o.kind == GdiObject::Kind::font) s.font = o.font;
      break;
    }
    case 0x01F0:
      if (rec.u(0) < objects_.size()) objects_[rec.u(0)] = GdiObject{};
      break;
    case 0x02FA:  // CREATEPENINDIRECT: style, width (x, y), colour
      if (GdiObject* o = create()) {
        o->kind = GdiObject::Kind::pen;
        o->pen.style = rec.u(0);
        o->pen.width = rec.w(1);
        // A zero x width marks the pen as cosmetic. The colour follows the style and the two width
        // words, at word 3.
        o->pen.cosmetic = rec.w(1) == 0;
        o->pen.color = rec.color(3);
      }
      break;
    case 0x02FC:  // CREATEBRUSHINDIRECT: style, colour, hatch
      if (GdiObject* o = create()) {
        o->kind = GdiObject::Kind::brush;
        o->brush.style = rec.u(0);
        o->brush.color = rec.color(1);
        o->brush.hatch = rec.u(3);
      }
      break;
    case 0x0142:  // DIBCREATEPATTERNBRUSH: style, usage, packed bitmap
      if (GdiObject* o = create()) {
        o->kind = GdiObject::Kind::brush;
        // The brush gets a fixed style and a grey colour beside the decoded pattern. The pattern
        // is null when the bitmap at byte 10 cannot be decoded, and usage 1 decodes its colour
        // table as palette indices.
        o->brush.style = 6;
        o->brush.color = 0x808080;
        o->brush.pattern = dib_decode_packed(r.from(10), rec.u(1) == 1);
      }
      break;
    case 0x02FB:  // CREATEFONTINDIRECT
      if (GdiObject* o = create()) {
        o->kind = GdiObject::Kind::font;
        Font& f = o->font;
        f.height = static_cast<int32_t>(rec.w(0));
        f.width = static_cast<int32_t>(rec.w(1));
        f.escapement = static_cast<int32_t>(rec.w(2));
        f.weight = static_cast<int32_t>(rec.w(4));
        // The italic, underline, strike-out and charset bytes sit at bytes 16 to 19. The face name
        // starts at byte 24 and runs up to 32 bytes, ending at a NUL or at the record's end.
        f.italic = r.u8(16) != 0;
        f.underline = r.u8(17) != 0;
        f.strike_out = r.u8(18) != 0;
        f.charset = r.u8(19);
        std::size_t len = 0;
        while (len < 32 && r.has(24 + len, 1) && r.u8(24 + len) != 0) ++len;
        f.face = text_from_ansi(r.sub(24, len), len).joined();
      }
      break;
    case 0x00F7:
    case 0x01F9:
    case 0x06FF:  // palette, pattern brush, region: take a slot
      // Playback does not use these objects, but each still takes a slot so that later object
      // indexes stay aligned with the file's.
      if (GdiObject* o = create()) o->kind = GdiObject::Kind::other;
      break;
    case 0x0F43: {  // STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDst, xDst, bitmap
      if (!r.has(6, 22)) break;
      const Bytes dib = r.from(28);
      const SurfacePtr img = dib_decode_packed(dib, rec.u(2) == 1);
      if (!img) break;
      const double sh = rec.w(3), sy = rec.w(5);
      // A core header (size 12) or a positive height means the rows are stored bottom-up, while
      // the decoded image has its top row first. The source y is therefore counted from the
      // bottom: height 100, ySrc 10 and srcH 20 give top 70.
      const double top = dib.u32(0) == 12 || dib.i32(8) > 0 ? cairo_image_surface_get_height(img.get()) - sy - sh : sy;
      dc_.draw_image(img, rec.w(10), rec.w(9), rec.w(8), rec.w(7), rec.w(6), top, rec.w(4), sh);
      break;
    }
    case 0x0B41:
    case 0x0940: {  // DIBSTRETCHBLT, DIBBITBLT
      const bool stretch = rec.function == 0x0B41;
      const uint64_t words = r.u32(0);
      // A record holding only its fixed words, (function >> 8) + 3 in all, carries no bitmap and
      // paints with the rop alone: 0x0940 gives 12 words and 0x0B41 gives 14.
      const bool no_bitmap = words == static_cast<uint64_t>(rec.function >> 8) + 3;
      if (no_bitmap) {
        if (stretch && r.has(6, 22)) dc_.pattern_blt(rec.w(10), rec.w(9), rec.w(8), rec.w(7), rec.color(0));
        if (!stretch && r.has(6, 18)) dc_.pattern_blt(rec.w(8), rec.w(7), rec.w(6), rec.w(5), rec.color(0));
        break;
      }
      // After the rop: [srcH, srcW,] ySrc, xSrc, destH, destW, yDest, xDest, bitmap.
      const uint64_t first = stretch ? 4 : 2;
      // `first` is the index of ySrc, two words after the rop, or four when the stretch form adds
      // srcH and srcW. The bitmap follows xDest at word first + 6, and without stretching the
      // source size equals the destination size.
      if (!r.has(6, 2 * (first + 6))) break;
      const SurfacePtr img = dib_decode_packed(r.from(6 + 2 * (first + 6)), false);
      const double h = rec.w(first + 2), w = rec.w(first + 3);
      const double sh = stretch ? rec.w(2) : h, sw = stretch ? rec.w(3) : w;
      dc_.draw_image(img, rec.w(first + 5), rec.w(first + 4), w, h, rec.w(first + 1), rec.w(first), sw, sh);
      break;
    }
    case 0x0D33: {  // SETDIBTODEV: usage, scans, start, yDib, xDib, height, width, yDest, xDest, bitmap
      if (!r.has(6, 18)) break;
      const Bytes dib = r.from(24);
      const SurfacePtr img = dib_decode_packed(dib, rec.u(0) == 1);
      if (!img) break;
      const double h = rec.w(5), w = rec.w(6), sy = rec.w(3);
      const double top = dib.u32(0) == 12 || dib.i32(8) > 0 ? cairo_image_surface_get_height(img.get()) - sy - h : sy;
      dc_.draw_image(img, rec.w(8), rec.w(7), w, h, rec.w(4), top, w, h);
      break;
    }
    default:
      break;  // records without a drawing effect here
  }
}

}  // namespace

void wmf_play(const Metafile& mf, cairo_t* cr, int width, int height) {
  const Bytes file{mf.data.data(), mf.data.size()};
  const MetafileInfo& info = mf.info;
  // The standard header sits after the 22-byte placeable header when that is present. Its
  // header-size word at +2 counts 16-bit words, so a 9-word header puts the first record at byte
  // 18, or at byte 40 after a placeable header.
  const uint64_t header_at = info.placeable ? 22 : 0;
  const uint64_t first = header_at + 2 * uint64_t(file.u16(header_at + 2));

  const cairo_matrix_t base{1, 0, 0, 1, 0, 0};
  Dc dc(cr, base, 96 / 25.4, 96 / 25.4);
  DcState& s = dc.s;
  // The viewport is the whole output, and anisotropic mode lets the window stretch to it on each
  // axis. With a placeable header, its bounding box becomes the window, so the box fills the
  // output exactly.
  s.map_mode = mm_anisotropic;
  s.viewport_ext_x = width, s.viewport_ext_y = height;
  if (info.placeable) {
    s.window_org_x = info.bbox.left, s.window_org_y = info.bbox.top;
    s.window_ext_x = static_cast<double>(info.bbox.right) - info.bbox.left;
    s.window_ext_y = static_cast<double>(info.bbox.bottom) - info.bbox.top;
  } else {
    // Without a placeable header the picture is the window the file sets first.
    s.window_ext_x = width, s.window_ext_y = height;
    bool org = false, ext = false;
    // Only the first origin record and the first extent record count, and the scan stops once both
    // are seen. Without either, the window equals the output and logical units map 1:1 to pixels.
    for (uint64_t off = first; file.has(off, 6) && !(org && ext);) {
      const uint64_t size = uint64_t(file.u32(off)) * 2;
      if (size < 6 || !file.has(off, size)) break;
      const uint16_t function = file.u16(off + 4);
      if (function == 0x020B && !org && size >= 10)
        s.window_org_y = file.i16(off + 6), s.window_org_x = file.i16(off + 8), org = true;
      if (function == 0x020C && !ext && size >= 10)
        s.window_ext_y = file.i16(off + 6), s.window_ext_x = file.i16(off + 8), ext = true;
      off += size;
    }
  }
  // Called once all the mapping fields above are set, as Dc requires after such changes.
  dc.mapping_changed();

  WmfPlayer player(dc, info.handle_count);
  for (uint64_t off = first; file.has(off, 6);) {
    const uint64_t size = uint64_t(file.u32(off)) * 2;
    if (size < 6 || !file.has(off, size)) break;  // a record that does not fit ends the playback
    Record rec;
    rec.function = file.u16(off + 4);
    rec.r = file.sub(off, size);
    // Function 0 is the end record; no record after it is played.
    if (rec.function == 0) break;  // EOF
    player.play(rec);
    off += size;
  }
}

}  // namespace metafile_detail

// A small player for enhanced (EMF) and classic (WMF) Windows metafiles,
// drawing with cairo. It stands in for the system's metafile playback and
// picture loader.
//
// Usage:
//   Metafile mf;
//   if (!metafile_open_file(mf, path)) ...             // not a metafile we can read
//   // EMF: mf.info.frame is the picture frame in 0.01 mm.
//   // WMF: mf.info.placeable, mf.info.bbox and mf.info.units_per_inch.
//   // Either: mf.info.width_himetric / height_himetric.
//   std::vector<uint8_t> rows(stride * height);
//   metafile_render_bgr24(mf, rows.data(), width, height, stride, true);
//
// Rendering fills the whole bitmap with white and plays the picture into the
// whole of it, stretched as needed (EMF: the header's frame is mapped onto the
// bitmap; WMF: the placeable header's bounding box, or the window the file
// sets, is mapped onto it, so a WMF's own viewport records and fixed mapping
// modes are ignored). Records: mapping modes, window and viewport,
// world transforms, pens, brushes (solid, hatched, bitmap patterns), lines,
// polylines, polygons, rectangles, rounded rectangles, ellipses, arcs, chords,
// pies, Bezier curves, PolyDraw, paths, clipping rectangles, clip paths and regions,
// embedded bitmaps (StretchDIBits, SetDIBitsToDevice, BitBlt, StretchBlt and
// their WMF forms) and text (drawn with cairo's font selection). Other records
// are skipped. Every record size, offset and count is checked against the
// data, so a damaged or hostile file draws what it can and never reads
// outside its bytes.
//
// The Metafile record owns a copy of the bytes; it may be copied and is
// released with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class MetafileKind { emf, wmf };

struct MetafileRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct MetafileInfo {
  MetafileKind kind = MetafileKind::emf;

  // EMF header: bounds in device units of the reference device, frame in
  // 0.01 mm, reference device size in pixels and in millimetres, size of the
  // object table.
  MetafileRect bounds;
  MetafileRect frame;
  int32_t device_width_px = 0, device_height_px = 0;
  int32_t device_width_mm = 0, device_height_mm = 0;

  // WMF: whether the file has the placeable header, its bounding box (in the
  // file's logical units) and its logical units per inch.
  bool placeable = false;
  MetafileRect bbox;
  uint16_t units_per_inch = 0;

  // Either kind: the size of the object table the header declares.
  uint32_t handle_count = 0;

  // The picture size in 0.01 mm: the EMF frame; for a placeable WMF the
  // bounding box at its units per inch; for any other WMF the extent of the
  // first window it sets, taken at 96 units per inch (0 when it sets none).
  int32_t width_himetric = 0, height_himetric = 0;
};

struct Metafile {
  std::vector<uint8_t> data;
  MetafileInfo info;
};

// Largest file accepted (bytes).
inline constexpr std::size_t metafile_max_bytes = 256u * 1024 * 1024;

// Parses the header of an EMF ("EMF" signature in a first record of type 1)
// or WMF (placeable or plain) held in `data`; copies the bytes into `mf`.
// Returns false, leaving `mf` empty, for anything else.
bool metafile_open(Metafile& mf, const uint8_t* data, std::size_t size);

// Reads the file and calls metafile_open.
bool metafile_open_file(Metafile& mf, const std::string& path);

// Whether a picture of width x height pixels may be drawn: each side 1 to
// 32767 pixels, and the 32-bit drawing surface within the decoded-image
// limit (common/image_limits.h). A metafile is a few bytes that can declare
// any size, so the size is checked before any pixel memory is taken.
bool metafile_size_allowed(int width, int height);

// Plays the metafile into a cairo CAIRO_FORMAT_ARGB32 / RGB24 pixel buffer
// (32 bits per pixel in native byte order, 0xAARRGGBB) of `width` x `height`
// pixels, rows top first, `stride` bytes apart. The buffer is first filled
// with opaque white. Returns false (buffer untouched) for a size
// metafile_size_allowed refuses or an unusable metafile.
bool metafile_render_argb32(const Metafile& mf, uint8_t* pixels, int width, int height, int stride);

// The same into 24-bit pixels in the order blue, green, red (the layout of a
// 24-bit device-independent bitmap), `stride` bytes per row; with
// `bottom_up` the first row in memory is the bottom row of the picture.
bool metafile_render_bgr24(const Metafile& mf, uint8_t* pixels, int width, int height, int stride, bool bottom_up);

// Releases the font caches that cairo and fontconfig keep for the process.
// Call at most once, at exit, when no rendering runs any more (leak checkers
// otherwise report those caches).
void metafile_release_caches();

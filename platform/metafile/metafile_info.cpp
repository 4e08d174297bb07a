// Reading a metafile's header and judging its picture size: nothing here
// draws, so the engine can look at a metafile without the player loaded.
#include "platform/metafile/metafile.h"

#include "platform/metafile/metafile_bytes.h"

#include "common/image_limits.h"

#include <algorithm>
#include <fstream>

using metafile_detail::Bytes;

namespace {

constexpr uint32_t emf_signature = 0x464D4520;  // " EMF"
constexpr uint32_t placeable_key = 0x9AC6CDD7;

// Accepts the bytes only when they meet four checks: at least 88 are present, the first dword is
// 1, the dword at offset 40 is the signature, and the header length at offset 4 is at least 88 and
// lies within the buffer. Nothing is written to info until all four pass.
bool parse_emf(Bytes b, MetafileInfo& info) {
  if (!b.has(0, 88) || b.u32(0) != 1 || b.u32(40) != emf_signature) return false;
  const uint32_t header = b.u32(4);
  if (header < 88 || !b.has(0, header)) return false;
  info.kind = MetafileKind::emf;
  info.bounds = {b.i32(8), b.i32(12), b.i32(16), b.i32(20)};
  info.frame = {b.i32(24), b.i32(28), b.i32(32), b.i32(36)};
  info.handle_count = b.u16(56);
  info.device_width_px = b.i32(72);
  info.device_height_px = b.i32(76);
  info.device_width_mm = b.i32(80);
  info.device_height_mm = b.i32(84);
  // The differences are taken in 64 bits because two int32 edges can be up to 2^32 apart, then
  // clamped back: right INT32_MAX with left -1 gives 2^31, stored as INT32_MAX. The frame extents
  // become the himetric size without further scaling.
  const int64_t w = int64_t(info.frame.right) - info.frame.left, h = int64_t(info.frame.bottom) - info.frame.top;
  info.width_himetric = static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
  info.height_himetric = static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
  return true;
}

bool parse_wmf(Bytes b, MetafileInfo& info) {
  uint64_t at = 0;
  info = MetafileInfo{};
  info.kind = MetafileKind::wmf;
  // When the key opens the data, a 22-byte placeable header comes first and the standard header
  // follows at `at`.
  if (b.u32(0) == placeable_key) {
    if (!b.has(0, 22)) return false;
    info.placeable = true;
    info.bbox = {b.i16(6), b.i16(8), b.i16(10), b.i16(12)};
    info.units_per_inch = b.u16(14);
    at = 22;
  }
  // The header record: type 1 (memory) or 2 (disk), nine words, version 1.0 or 3.0.
  if (!b.has(at, 18)) return false;
  const uint16_t type = b.u16(at), words = b.u16(at + 2), version = b.u16(at + 4);
  if ((type != 1 && type != 2) || words != 9 || (version != 0x0100 && version != 0x0300)) return false;
  info.handle_count = b.u16(at + 10);
  if (info.placeable) {
    // A zero units-per-inch falls back to 1440. The size is the bbox extent * 2540 / units per
    // inch, so 0..1440 at 1440 units per inch gives 2540.
    const double inch = info.units_per_inch > 0 ? info.units_per_inch : 1440;
    info.width_himetric = static_cast<int32_t>((double(info.bbox.right) - info.bbox.left) * 2540 / inch);
    info.height_himetric = static_cast<int32_t>((double(info.bbox.bottom) - info.bbox.top) * 2540 / inch);
  } else {
    // Without a placeable header, the size comes from the first window-extent record (the one play
    // also handles as 0x020C). Record sizes are in 16-bit words, and the scan stops at a record
    // under 6 bytes, one running past the data, or function 0.
    for (uint64_t off = at + 18; b.has(off, 6);) {
      const uint64_t size = uint64_t(b.u32(off)) * 2;
      if (size < 6 || !b.has(off, size) || b.u16(off + 4) == 0) break;
      if (b.u16(off + 4) == 0x020C && size >= 10) {
        // The extent is stored y then x and read as 96 units per inch: an x extent of 960 gives
        // 960 * 2540 / 96 = 25400.
        info.width_himetric = static_cast<int32_t>(b.i16(off + 8) * 2540 / 96);
        info.height_himetric = static_cast<int32_t>(b.i16(off + 6) * 2540 / 96);
        break;
      }
      off += size;
    }
  }
  return true;
}

}  // namespace

// Each side must be 1 to 32767, and a surface of that size at 4 bytes per pixel must fit the image
// limit: 1000 x 1000 needs 4,000,000 bytes.
bool metafile_size_allowed(int width, int height) {
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return false;
    // The drawing surface holds 32 bits per pixel.
  const uint64_t surface_bytes = uint64_t(width) * 4 * uint64_t(height);
  return surface_bytes <= kImageMaxDecodedBytes;
}

bool metafile_open(Metafile& mf, const uint8_t* data, std::size_t size) {
  mf = Metafile{};
  if (data == nullptr || size == 0 || size > metafile_max_bytes) return false;
  const Bytes b{data, size};
  MetafileInfo info;
  // EMF is tried first, then WMF. The bytes are copied into mf only once a header parse succeeds,
  // and mf was cleared above, so any failure leaves it empty.
  if (!parse_emf(b, info) && !parse_wmf(b, info)) return false;
  mf.data.assign(data, data + size);
  mf.info = info;
  return true;
}

bool metafile_open_file(Metafile& mf, const std::string& path) {
  mf = Metafile{};
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // The stream was opened at its end, so tellg gives the file length; an empty file or a failed
  // tellg (-1) is refused.
  const std::streamoff size = in.tellg();
  if (size <= 0 || static_cast<uint64_t>(size) > metafile_max_bytes) return false;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
  return metafile_open(mf, bytes.data(), bytes.size());
}


// A bounds-checked view of a metafile's bytes, shared by the header reader
// and the players.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace metafile_detail {

// A bounds-checked little-endian view of bytes. Reads outside give 0;
// callers check sizes with has() before relying on a field.
struct Bytes {
  const uint8_t* p = nullptr;
  std::size_t n = 0;

  bool has(uint64_t off, uint64_t len) const { return off <= n && len <= n - off; }
  Bytes sub(uint64_t off, uint64_t len) const {
    if (!has(off, len)) return {};
    return {p + off, static_cast<std::size_t>(len)};
  }
  Bytes from(uint64_t off) const { return off <= n ? Bytes{p + off, n - static_cast<std::size_t>(off)} : Bytes{}; }
  uint8_t u8(uint64_t off) const { return has(off, 1) ? p[off] : 0; }
  uint16_t u16(uint64_t off) const { return has(off, 2) ? static_cast<uint16_t>(p[off] | p[off + 1] << 8) : 0; }
  int16_t i16(uint64_t off) const { return static_cast<int16_t>(u16(off)); }
  uint32_t u32(uint64_t off) const {
    return has(off, 4) ? static_cast<uint32_t>(p[off]) | static_cast<uint32_t>(p[off + 1]) << 8 |
                             static_cast<uint32_t>(p[off + 2]) << 16 | static_cast<uint32_t>(p[off + 3]) << 24
                       : 0;
  }
  int32_t i32(uint64_t off) const { return static_cast<int32_t>(u32(off)); }
  float f32(uint64_t off) const {
    const uint32_t v = u32(off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
};

}  // namespace metafile_detail

/*
 * Deskews a bilevel page in place with Leptonica. The caller's rows are copied into a 1 bpp Pix,
 * inverted when black is 0 so that 1 always means black, and the skew is measured. Only a finite
 * angle of at least min_angle, found with enough confidence, leads to a shear rotation, whose
 * result is copied back into the same buffer. Every failure or refusal returns before
 * pix_to_buffer, so the caller's bytes change only when 1 is returned.
 */
#include "tools/correct/correct.h"

#include <allheaders.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// Below this angle (degrees) or confidence a page is left as it is.
constexpr float min_angle = 0.1f;
constexpr float min_confidence = 3.0f;
// Larger pages are refused.
constexpr long long max_pixels = 1LL << 30;

struct PixFree {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixFree>;

// Rows are padded to 16-bit words: a width of 17 gives (17 + 15) / 16 * 2 = 4 bytes.
std::size_t row_bytes(int width) { return (static_cast<std::size_t>(width) + 15) / 16 * 2; }

// Copies the caller's rows into a 1 bpp image (1 = black, as Leptonica wants).
PixPtr pix_from_buffer(int width, int height, const unsigned char* buffer, bool invert) {
  PixPtr pix(pixCreate(width, height, 1));
  if (!pix) return nullptr;
  const std::size_t rb = row_bytes(width);
  auto* data = reinterpret_cast<unsigned char*>(pixGetData(pix.get()));
  const std::size_t wpl_bytes = static_cast<std::size_t>(pixGetWpl(pix.get())) * 4;
  for (int y = 0; y < height; ++y) std::memcpy(data + wpl_bytes * y, buffer + rb * y, rb);
  // The words hold their pixels from the high bit down in native order.
  pixEndianByteSwap(pix.get());
  if (invert) pixInvert(pix.get(), pix.get());
  // Clears the bits past the width so that padding, or bits that the inversion turned on, never
  // count as black when the skew is measured.
  pixSetPadBits(pix.get(), 0);
  return pix;
}

void pix_to_buffer(PIX* pix, unsigned char* buffer, bool invert) {
  // Undoes the steps of pix_from_buffer in reverse order.
  if (invert) pixInvert(pix, pix);
  pixEndianByteSwap(pix);
  const int height = static_cast<int>(pixGetHeight(pix));
  const std::size_t rb = row_bytes(static_cast<int>(pixGetWidth(pix)));
  const auto* data = reinterpret_cast<const unsigned char*>(pixGetData(pix));
  const std::size_t wpl_bytes = static_cast<std::size_t>(pixGetWpl(pix)) * 4;
  for (int y = 0; y < height; ++y) std::memcpy(buffer + rb * y, data + wpl_bytes * y, rb);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Corrent(int width, int height, unsigned char* buffer, int black) {
  // The product is taken in long long, so a large width times height cannot overflow before it is
  // compared.
  if (buffer == nullptr || width <= 0 || height <= 0 || static_cast<long long>(width) * height > max_pixels) return -1;
  setMsgSeverity(L_SEVERITY_NONE);
  const bool invert = black == 0;
  PixPtr pix = pix_from_buffer(width, height, buffer, invert);
  if (!pix) return -1;

  l_float32 angle = 0, confidence = 0;
  if (pixFindSkew(pix.get(), &angle, &confidence) != 0) return 0;  // too little content to measure
  if (!std::isfinite(angle) || std::fabs(angle) < min_angle || confidence < min_confidence) return 0;

  constexpr float deg_to_rad = 3.14159265f / 180.0f;
  PixPtr rotated(pixRotate(pix.get(), deg_to_rad * angle, L_ROTATE_SHEAR, L_BRING_IN_WHITE, 0, 0));
  // pix_to_buffer writes height rows of row_bytes(width) into the caller's buffer, so a result of
  // any other size or depth would not fit it.
  if (!rotated || pixGetWidth(rotated.get()) != width || pixGetHeight(rotated.get()) != height ||
      pixGetDepth(rotated.get()) != 1)
    return -1;
  pixSetPadBits(rotated.get(), 0);
  pix_to_buffer(rotated.get(), buffer, invert);
  return 1;
}

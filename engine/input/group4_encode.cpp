// CCITT Group 4 (T.6) coding from run lengths.
#include "engine/input/group4_encode.h"

#include "engine/input/fax_codes.h"

#include <array>
#include <cstring>

namespace {

struct Code {
  uint16_t bits = 0;
  uint8_t length = 0;
};

constexpr Code code_of(const char* text) {
  Code c;
  for (const char* p = text; *p; ++p) {
    c.bits = static_cast<uint16_t>(c.bits << 1 | (*p == '1'));
    ++c.length;
  }
  return c;
}

struct Tables {
  // Terminating codes 0..63 and makeup codes for 64..2560 (index run / 64).
  std::array<Code, 64> terminating[2];
  std::array<Code, 41> makeup[2];
  Tables() {
    for (int i = 0; i < 64; ++i) {
      terminating[0][i] = code_of(kFaxWhiteTerminating[i]);
      terminating[1][i] = code_of(kFaxBlackTerminating[i]);
    }
    for (int i = 0; i < 27; ++i) {
      makeup[0][i + 1] = code_of(kFaxWhiteMakeup[i]);
      makeup[1][i + 1] = code_of(kFaxBlackMakeup[i]);
    }
    for (int i = 0; i < 13; ++i) makeup[0][i + 28] = makeup[1][i + 28] = code_of(kFaxExtendedMakeup[i]);
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

constexpr Code kPass = code_of("0001");
constexpr Code kHorizontal = code_of("001");
// Vertical modes for a1 - b1 = -3 .. 3.
constexpr Code kVertical[7] = {code_of("0000010"), code_of("000010"), code_of("010"),    code_of("1"),
                               code_of("011"),     code_of("000011"), code_of("0000011")};
constexpr Code kEol = code_of("000000000001");

void bits_put(Group4Encoder* enc, Code c) {
  enc->bits = enc->bits << c.length | c.bits;
  enc->bit_count += c.length;
  while (enc->bit_count >= 8) {
    enc->bit_count -= 8;
    enc->out.push_back(static_cast<uint8_t>(enc->bits >> enc->bit_count));
  }
  enc->bits &= (uint64_t{1} << enc->bit_count) - 1;
}

void run_put(Group4Encoder* enc, uint32_t run, int colour) {
  const Tables& t = tables();
  while (run >= 2624) {
    bits_put(enc, t.makeup[colour][40]);  // 2560
    run -= 2560;
  }
  if (run >= 64) {
    bits_put(enc, t.makeup[colour][run / 64]);
    run %= 64;
  }
  bits_put(enc, t.terminating[colour][run]);
}

// The changing elements of a row: the positions where the colour differs
// from the pixel before (the pixel before the first is white). Element k
// turns the row black when k is even, white when k is odd.
void changes_from_runs(const uint32_t* runs, size_t count, bool invert, uint32_t width,
                       std::vector<uint32_t>* changes) {
  changes->clear();
  uint32_t x = 0;
  int current = 0;
  for (size_t i = 0; i < count && x < width; ++i) {
    uint32_t run = runs[i] < width - x ? runs[i] : width - x;
    if (run == 0) continue;
    int colour = static_cast<int>(i & 1) ^ (invert ? 1 : 0);
    if (colour != current) {
      changes->push_back(x);
      current = colour;
    }
    x += run;
  }
  // The rest of a short row is white (black when inverted).
  if (x < width && current != (invert ? 1 : 0)) changes->push_back(x);
}

}  // namespace

void group4_begin(Group4Encoder* enc, uint32_t width) {
  enc->width = width;
  enc->reference.clear();
  enc->coding.clear();
  enc->out.clear();
  enc->bits = 0;
  enc->bit_count = 0;
}

void group4_row(Group4Encoder* enc, const uint32_t* runs, size_t count, bool invert) {
  const uint32_t width = enc->width;
  changes_from_runs(runs, count, invert, width, &enc->coding);
  const std::vector<uint32_t>& cur = enc->coding;
  const std::vector<uint32_t>& ref = enc->reference;
  const size_t nc = cur.size();
  const size_t nr = ref.size();

  int64_t a0 = -1;  // before the first pixel
  int colour = 0;   // colour at a0
  size_t ic = 0;    // first coding element > a0
  size_t ir = 0;    // first reference element > a0
  while (a0 < static_cast<int64_t>(width)) {
    while (ic < nc && static_cast<int64_t>(cur[ic]) <= a0) ++ic;
    while (ir < nr && static_cast<int64_t>(ref[ir]) <= a0) ++ir;
    uint32_t a1 = ic < nc ? cur[ic] : width;
    // b1: the first reference element after a0 that turns to the other colour.
    size_t jb = ir;
    if (jb < nr && static_cast<int>(jb & 1) != colour) ++jb;
    uint32_t b1 = jb < nr ? ref[jb] : width;
    uint32_t b2 = jb + 1 < nr ? ref[jb + 1] : width;
    if (b2 < a1) {
      bits_put(enc, kPass);
      a0 = b2;
      continue;
    }
    int64_t d = static_cast<int64_t>(a1) - static_cast<int64_t>(b1);
    if (d >= -3 && d <= 3) {
      bits_put(enc, kVertical[d + 3]);
      a0 = a1;
      colour ^= 1;
      continue;
    }
    uint32_t a2 = ic + 1 < nc ? cur[ic + 1] : width;
    uint32_t start = a0 < 0 ? 0 : static_cast<uint32_t>(a0);
    bits_put(enc, kHorizontal);
    run_put(enc, a1 - start, colour);
    run_put(enc, a2 - a1, colour ^ 1);
    a0 = a2;
  }
  enc->reference.swap(enc->coding);
}

void group4_end(Group4Encoder* enc) {
  bits_put(enc, kEol);
  bits_put(enc, kEol);
  if (enc->bit_count > 0) {
    enc->out.push_back(static_cast<uint8_t>(enc->bits << (8 - enc->bit_count)));
    enc->bits = 0;
    enc->bit_count = 0;
  }
}

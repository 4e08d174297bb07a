// CCITT Group 4 (T.6) coding from run lengths.
#include "engine/input/group4_encode.h"

#include <array>
#include <cstring>

namespace {

struct Code {
  uint16_t bits = 0;
  uint8_t length = 0;
};

// Code words, written as bit strings (ITU-T T.4 tables 2 and 3).
const char* const kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};
// 64, 128, ..., 1728.
const char* const kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",  "01100101",  "01101000",
    "01100111",  "011001100", "011001101", "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
    "011011000", "011011001", "011011010", "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};
const char* const kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111",
};
// 64, 128, ..., 1728.
const char* const kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101",
};
// 1792, 1856, ..., 2560, for both colours.
const char* const kExtendedMakeup[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111",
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
      terminating[0][i] = code_of(kWhiteTerminating[i]);
      terminating[1][i] = code_of(kBlackTerminating[i]);
    }
    for (int i = 0; i < 27; ++i) {
      makeup[0][i + 1] = code_of(kWhiteMakeup[i]);
      makeup[1][i + 1] = code_of(kBlackMakeup[i]);
    }
    for (int i = 0; i < 13; ++i) makeup[0][i + 28] = makeup[1][i + 28] = code_of(kExtendedMakeup[i]);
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

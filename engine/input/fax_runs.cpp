// Run-length decoding of CCITT fax data.
#include "engine/input/fax_runs.h"

#include "engine/input/fax_codes.h"

#include <array>

namespace {

// Codes are looked up by their next 13 bits (the longest code word), one
// entry per bit pattern: the code's value and length (0: no code starts so).
constexpr int kLookBits = 13;

struct RunEntry {
  uint16_t run = 0;     // run length of a terminating (below 64) or makeup code
  uint8_t length = 0;   // bits of the code word; 0 for none
};

enum Mode : uint8_t { kModeNone, kModePass, kModeHorizontal, kModeVertical };

struct ModeEntry {
  Mode mode = kModeNone;
  int8_t offset = 0;  // a1 - b1 of a vertical mode
  uint8_t length = 0;
};
constexpr int kModeBits = 7;

struct CodeTables {
  std::array<RunEntry, 1u << kLookBits> runs[2];  // white, black
  std::array<ModeEntry, 1u << kModeBits> modes;

  static void run_add(std::array<RunEntry, 1u << kLookBits>* table, const char* code, uint16_t run) {
    unsigned bits = 0, length = 0;
    for (const char* p = code; *p; ++p, ++length) bits = bits << 1 | (*p == '1');
    unsigned first = bits << (kLookBits - length);
    for (unsigned i = 0; i < (1u << (kLookBits - length)); ++i) (*table)[first + i] = RunEntry{run, static_cast<uint8_t>(length)};
  }
  void mode_add(const char* code, Mode mode, int offset) {
    unsigned bits = 0, length = 0;
    for (const char* p = code; *p; ++p, ++length) bits = bits << 1 | (*p == '1');
    unsigned first = bits << (kModeBits - length);
    for (unsigned i = 0; i < (1u << (kModeBits - length)); ++i)
      modes[first + i] = ModeEntry{mode, static_cast<int8_t>(offset), static_cast<uint8_t>(length)};
  }

  CodeTables() {
    for (uint16_t i = 0; i < 64; ++i) {
      run_add(&runs[0], kFaxWhiteTerminating[i], i);
      run_add(&runs[1], kFaxBlackTerminating[i], i);
    }
    for (uint16_t i = 0; i < 27; ++i) {
      run_add(&runs[0], kFaxWhiteMakeup[i], static_cast<uint16_t>((i + 1) * 64));
      run_add(&runs[1], kFaxBlackMakeup[i], static_cast<uint16_t>((i + 1) * 64));
    }
    for (uint16_t i = 0; i < 13; ++i) {
      for (auto& table : runs) run_add(&table, kFaxExtendedMakeup[i], static_cast<uint16_t>(1792 + i * 64));
    }
    mode_add("0001", kModePass, 0);
    mode_add("001", kModeHorizontal, 0);
    mode_add("1", kModeVertical, 0);
    mode_add("011", kModeVertical, 1);
    mode_add("000011", kModeVertical, 2);
    mode_add("0000011", kModeVertical, 3);
    mode_add("010", kModeVertical, -1);
    mode_add("000010", kModeVertical, -2);
    mode_add("0000010", kModeVertical, -3);
    // "0000001" (extensions) and "0000000" (an end-of-line code) stay none.
  }
};

const CodeTables& code_tables() {
  static const CodeTables tables;
  return tables;
}

// Reads bits most significant first through a 64-bit window. Past the end
// of the data it reads zeros and counts them, so that every read is safe
// and a row that needed them is refused.
struct BitReader {
  const uint8_t* data;
  size_t size;
  size_t next = 0;       // next byte to load
  uint64_t window = 0;   // bits, most significant first
  int available = 0;     // bits in window
  size_t padding = 0;    // zero bits loaded past the end of the data

  BitReader(const uint8_t* d, size_t s) : data(d), size(s) {}

  void fill() {
    while (available <= 56) {
      uint64_t byte = 0;
      if (next < size) {
        byte = data[next];
      } else {
        padding += 8;
      }
      ++next;
      window |= byte << (56 - available);
      available += 8;
    }
  }
  uint32_t peek(int bits) const { return static_cast<uint32_t>(window >> (64 - bits)); }
  void skip(int bits) {
    window <<= bits;
    available -= bits;
  }
  // True when more bits were taken than the data hold.
  bool overrun() const { return padding > static_cast<size_t>(available); }
  // Skips to the next byte boundary of the data.
  void byte_align() { skip(available % 8); }
};

// Reads one run of colour (makeup codes, then a terminating code). -1 when
// no code word fits or the run would pass limit.
int64_t run_read(BitReader* in, const std::array<RunEntry, 1u << kLookBits>& table, uint32_t limit) {
  int64_t total = 0;
  for (;;) {
    if (in->available < 32) in->fill();
    const RunEntry& e = table[in->peek(kLookBits)];
    if (e.length == 0) return -1;
    in->skip(e.length);
    total += e.run;
    if (total > limit) return -1;
    if (e.run < 64) return total;
  }
}

// One-dimensional row into changes (positions where the colour turns; the
// first turns it black). False when refused.
bool row_1d(BitReader* in, uint32_t width, std::vector<uint32_t>* changes) {
  const CodeTables& t = code_tables();
  changes->clear();
  uint32_t x = 0;
  int colour = 0;
  while (x < width) {
    int64_t run = run_read(in, t.runs[colour], width - x);
    if (run < 0) return false;
    // Only the first white run may be empty.
    if (run == 0 && x != 0) return false;
    x += static_cast<uint32_t>(run);
    if (x < width) changes->push_back(x);
    colour ^= 1;
  }
  return !in->overrun();
}

// Two-dimensional row against reference (changes of the row above followed
// by at least three entries equal to width).
bool row_2d(BitReader* in, uint32_t width, const std::vector<uint32_t>& reference, std::vector<uint32_t>* changes) {
  const CodeTables& t = code_tables();
  changes->clear();
  const uint32_t* ref = reference.data();
  int64_t a0 = -1;  // before the first pixel
  int colour = 0;   // colour at a0
  size_t jr = 0;    // first reference change after a0
  while (a0 < static_cast<int64_t>(width)) {
    while (static_cast<int64_t>(ref[jr]) <= a0) ++jr;
    size_t jb = jr + ((jr & 1) != static_cast<size_t>(colour) ? 1 : 0);
    uint32_t b1 = ref[jb];
    uint32_t b2 = ref[jb + 1];
    if (in->available < 32) in->fill();
    const ModeEntry& m = t.modes[in->peek(kModeBits)];
    if (m.length == 0) return false;
    in->skip(m.length);
    if (m.mode == kModePass) {
      a0 = b2;
    } else if (m.mode == kModeVertical) {
      int64_t a1 = static_cast<int64_t>(b1) + m.offset;
      if (a1 < 0 || a1 > static_cast<int64_t>(width) || a1 <= a0) return false;
      if (a1 < static_cast<int64_t>(width)) changes->push_back(static_cast<uint32_t>(a1));
      a0 = a1;
      colour ^= 1;
    } else {
      uint32_t start = a0 < 0 ? 0 : static_cast<uint32_t>(a0);
      int64_t first = run_read(in, t.runs[colour], width - start);
      if (first < 0 || (first == 0 && a0 >= 0)) return false;
      uint32_t a1 = start + static_cast<uint32_t>(first);
      int64_t second = run_read(in, t.runs[colour ^ 1], width - a1);
      if (second < 0 || (second == 0 && a1 < width)) return false;
      uint32_t a2 = a1 + static_cast<uint32_t>(second);
      if (a1 < width) changes->push_back(a1);
      if (a2 < width) changes->push_back(a2);
      a0 = a2;
    }
  }
  return !in->overrun();
}

// An end-of-line code: at least 11 zero bits (fill included), then a one.
bool eol_read(BitReader* in) {
  int zeros = 0;
  for (;;) {
    if (in->available < 32) in->fill();
    if (in->overrun()) return false;
    uint32_t bits = in->peek(16);
    if (bits != 0) {
      int lead = __builtin_clz(bits) - 16;
      in->skip(lead + 1);
      return zeros + lead >= 11 && !in->overrun();
    }
    in->skip(16);
    zeros += 16;
  }
}

uint8_t bits_reversed(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The row's runs from its changes: white first, adding up to width.
void runs_from_changes(const std::vector<uint32_t>& changes, uint32_t width, std::vector<uint32_t>* runs) {
  runs->clear();
  uint32_t x = 0;
  for (uint32_t c : changes) {
    runs->push_back(c - x);
    x = c;
  }
  runs->push_back(width - x);
}

struct BlackCount {
  uint64_t black = 0;
};

bool black_add(const uint32_t* runs, size_t count, void* context) {
  uint64_t black = 0;
  for (size_t i = 1; i < count; i += 2) black += runs[i];
  static_cast<BlackCount*>(context)->black += black;
  return true;
}

}  // namespace

bool fax_runs_decode(FaxRunsDecoder* decoder, const FaxRunsSpec& spec, const uint8_t* data, size_t size,
                     uint32_t rows, FaxRowSink sink, void* context) {
  if (!decoder || !data || spec.width == 0) return false;
  if (spec.lsb_first) {
    decoder->reversed.resize(size);
    for (size_t i = 0; i < size; ++i) decoder->reversed[i] = bits_reversed(data[i]);
    data = decoder->reversed.data();
  }
  const uint32_t width = spec.width;
  // The reference of the first row is all white.
  decoder->reference.assign(3, width);
  BitReader in(data, size);
  for (uint32_t y = 0; y < rows; ++y) {
    bool two_d = spec.coding == FaxCoding::kGroup4;
    if (spec.coding == FaxCoding::kGroup3) {
      if (!eol_read(&in)) return false;
      if (spec.two_dimensional) {
        if (in.available < 32) in.fill();
        two_d = in.peek(1) == 0;
        in.skip(1);
      }
    }
    bool ok = two_d ? row_2d(&in, width, decoder->reference, &decoder->current)
                    : row_1d(&in, width, &decoder->current);
    if (!ok) return false;
    if (spec.coding == FaxCoding::kModifiedHuffman) in.byte_align();
    if (sink) {
      runs_from_changes(decoder->current, width, &decoder->runs);
      if (!sink(decoder->runs.data(), decoder->runs.size(), context)) return false;
    }
    decoder->reference.swap(decoder->current);
    decoder->reference.insert(decoder->reference.end(), 3, width);
  }
  return true;
}

bool fax_runs_black(FaxRunsDecoder* decoder, const FaxRunsSpec& spec, const uint8_t* data, size_t size,
                    uint32_t rows, uint64_t* black) {
  BlackCount count;
  if (!fax_runs_decode(decoder, spec, data, size, rows, black_add, &count)) return false;
  *black = count.black;
  return true;
}

// TIFF page splitting on libtiff.
//
// Each page is decoded at most once. A bilevel page is counted (ones against
// zeros) while it is decoded into a page buffer, which is then encoded as
// Group 4, inverted or not; a page too large for the buffer is decoded twice
// (count, then copy). Where the page file keeps the input's coding and its
// pixels are not inverted (Group 4 to Group 4, LZW to LZW, PackBits to
// PackBits), the compressed strips or tiles are copied unchanged where they
// form a valid single strip.
#include "engine/input/split_tiff.h"

#include "engine/input/converters.h"
#include "engine/input/fax_runs.h"
#include "engine/input/group4_encode.h"
#include "engine/run/run_interrupt.h"

#include "platform/input_file.h"
#include "platform/run_files.h"
#include "platform/tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr float kDefaultDpi = 300.0f;
// Largest bilevel page decoded into memory in one pass.
constexpr uint64_t kPageBufferMax = 16u * 1024 * 1024;
// Largest single allocation libtiff may make for us (and largest row or tile).
constexpr tmsize_t kMaxAlloc = 256 * 1024 * 1024;
// Compressed data are copied in pieces of this size.
constexpr size_t kRawChunk = 1024 * 1024;

struct TiffClose {
  void operator()(TIFF* tif) const {
    if (tif) TIFFClose(tif);
  }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

bool field_known(TIFF* tif, uint32_t tag) { return TIFFFindField(tif, tag, TIFF_ANY) != nullptr; }

// Descriptive tags copied unchanged when the page has them.
enum class TagKind { kU16, kU32, kFloat, kDouble, kAscii, kU16Pair, kFloatArray };
struct TagCopy {
  uint32_t tag;
  TagKind kind;
};
constexpr TagCopy kDescriptiveTags[] = {
    {TIFFTAG_SUBFILETYPE, TagKind::kU32},
    {TIFFTAG_THRESHHOLDING, TagKind::kU16},
    {TIFFTAG_DOCUMENTNAME, TagKind::kAscii},
    {TIFFTAG_IMAGEDESCRIPTION, TagKind::kAscii},
    {TIFFTAG_MAKE, TagKind::kAscii},
    {TIFFTAG_MODEL, TagKind::kAscii},
    {TIFFTAG_MINSAMPLEVALUE, TagKind::kU16},
    {TIFFTAG_MAXSAMPLEVALUE, TagKind::kU16},
    {TIFFTAG_XRESOLUTION, TagKind::kFloat},
    {TIFFTAG_YRESOLUTION, TagKind::kFloat},
    {TIFFTAG_PAGENAME, TagKind::kAscii},
    {TIFFTAG_XPOSITION, TagKind::kFloat},
    {TIFFTAG_YPOSITION, TagKind::kFloat},
    {TIFFTAG_RESOLUTIONUNIT, TagKind::kU16},
    {TIFFTAG_PAGENUMBER, TagKind::kU16Pair},
    {TIFFTAG_SOFTWARE, TagKind::kAscii},
    {TIFFTAG_DATETIME, TagKind::kAscii},
    {TIFFTAG_ARTIST, TagKind::kAscii},
    {TIFFTAG_HOSTCOMPUTER, TagKind::kAscii},
    {TIFFTAG_WHITEPOINT, TagKind::kFloatArray},
    {TIFFTAG_PRIMARYCHROMATICITIES, TagKind::kFloatArray},
    {TIFFTAG_HALFTONEHINTS, TagKind::kU16Pair},
    {TIFFTAG_INKSET, TagKind::kU16},
    {TIFFTAG_NUMBEROFINKS, TagKind::kU16},
    {TIFFTAG_DOTRANGE, TagKind::kU16Pair},
    {TIFFTAG_TARGETPRINTER, TagKind::kAscii},
    {TIFFTAG_SAMPLEFORMAT, TagKind::kU16},
    {TIFFTAG_YCBCRCOEFFICIENTS, TagKind::kFloatArray},
    {TIFFTAG_YCBCRSUBSAMPLING, TagKind::kU16Pair},
    {TIFFTAG_YCBCRPOSITIONING, TagKind::kU16},
    {TIFFTAG_REFERENCEBLACKWHITE, TagKind::kFloatArray},
    {TIFFTAG_SMINSAMPLEVALUE, TagKind::kDouble},
    {TIFFTAG_SMAXSAMPLEVALUE, TagKind::kDouble},
    {TIFFTAG_STONITS, TagKind::kDouble},
};

bool ycbcr_tag(uint32_t tag) {
  return tag == TIFFTAG_YCBCRCOEFFICIENTS || tag == TIFFTAG_YCBCRSUBSAMPLING || tag == TIFFTAG_YCBCRPOSITIONING ||
         tag == TIFFTAG_REFERENCEBLACKWHITE;
}

void tag_copy(TIFF* in, TIFF* out, const TagCopy& t) {
  if (!field_known(in, t.tag)) return;
  switch (t.kind) {
    case TagKind::kU16: {
      uint16_t v = 0;
      if (TIFFGetField(in, t.tag, &v)) TIFFSetField(out, t.tag, v);
      break;
    }
    case TagKind::kU32: {
      uint32_t v = 0;
      if (TIFFGetField(in, t.tag, &v)) TIFFSetField(out, t.tag, v);
      break;
    }
    case TagKind::kFloat: {
      float v = 0;
      if (TIFFGetField(in, t.tag, &v)) TIFFSetField(out, t.tag, v);
      break;
    }
    case TagKind::kDouble: {
      double v = 0;
      if (TIFFGetField(in, t.tag, &v)) TIFFSetField(out, t.tag, v);
      break;
    }
    case TagKind::kAscii: {
      const char* v = nullptr;
      if (TIFFGetField(in, t.tag, &v) && v) TIFFSetField(out, t.tag, v);
      break;
    }
    case TagKind::kU16Pair: {
      uint16_t a = 0, b = 0;
      if (TIFFGetField(in, t.tag, &a, &b)) TIFFSetField(out, t.tag, a, b);
      break;
    }
    case TagKind::kFloatArray: {
      float* v = nullptr;
      if (TIFFGetField(in, t.tag, &v) && v) TIFFSetField(out, t.tag, v);
      break;
    }
  }
}

// Ink names are NUL-separated texts; their total length travels with them.
void ink_names_copy(TIFF* in, TIFF* out, uint16_t samples) {
  const char* names = nullptr;
  if (!TIFFGetField(in, TIFFTAG_INKNAMES, &names) || !names) return;
  size_t length = 0;
  for (uint16_t i = 0; i < samples; ++i) length += strlen(names + length) + 1;
  if (length > 0xFFFF) return;
  TIFFSetField(out, TIFFTAG_INKNAMES, static_cast<int>(length), names);
}

// How one page is written.
struct PagePlan {
  uint32_t width = 0;
  uint32_t length = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t in_compression = COMPRESSION_NONE;
  uint16_t out_compression = COMPRESSION_PACKBITS;
  bool bilevel = false;
  bool tiled = false;
  bool ycbcr_as_rgb = false;  // a JPEG page decoded to RGB
  bool invert = false;        // complement every byte of the pixel data
  bool raw_copy = false;      // copy compressed strips or tiles unchanged
  uint32_t tile_width = 0;
  uint32_t tile_length = 0;
  uint32_t rows_per_strip = 0;
};

// Counts the one bits and zero bits of a buffer.
void bits_count(const unsigned char* data, size_t size, uint64_t* ones, uint64_t* zeros) {
  uint64_t set = 0;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    memcpy(&word, data + i, 8);
    set += static_cast<uint64_t>(__builtin_popcountll(word));
  }
  for (; i < size; ++i) set += static_cast<uint64_t>(__builtin_popcount(data[i]));
  *ones += set;
  *zeros += static_cast<uint64_t>(size) * 8 - set;
}

void bytes_invert(unsigned char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(~data[i]);
}

// A row or tile buffer of a size that libtiff computed from the page.
bool buffer_size_usable(tmsize_t size) { return size > 0 && size <= kMaxAlloc; }

// Decodes a stripped bilevel page row by row, counting its bits; counting
// stops at the first row that cannot be read. keep (may be null) receives
// the rows.
bool bilevel_rows_count(TIFF* in, const PagePlan& plan, std::vector<unsigned char>* keep, uint64_t* ones,
                        uint64_t* zeros) {
  tmsize_t row_size = TIFFScanlineSize(in);
  if (!buffer_size_usable(row_size)) return false;
  std::vector<unsigned char> row;
  if (!keep) row.resize(static_cast<size_t>(row_size));
  for (uint32_t y = 0; y < plan.length; ++y) {
    unsigned char* target = keep ? keep->data() + static_cast<size_t>(y) * static_cast<size_t>(row_size) : row.data();
    if (TIFFReadScanline(in, target, y, 0) < 0) return false;
    bits_count(target, static_cast<size_t>(row_size), ones, zeros);
  }
  return true;
}

// Counts the bits of a tiled bilevel page: every row of every tile that lies
// inside the page.
bool bilevel_tiles_count(TIFF* in, const PagePlan& plan, uint64_t* ones, uint64_t* zeros) {
  tmsize_t tile_size = TIFFTileSize(in);
  tmsize_t tile_row = TIFFTileRowSize(in);
  if (!buffer_size_usable(tile_size) || tile_row <= 0 || plan.tile_length == 0) return false;
  std::vector<unsigned char> tile(static_cast<size_t>(tile_size));
  uint32_t tiles = TIFFNumberOfTiles(in);
  uint32_t across = (plan.width + plan.tile_width - 1) / plan.tile_width;
  for (uint32_t t = 0; t < tiles; ++t) {
    if (TIFFReadEncodedTile(in, t, tile.data(), tile_size) < 0) return false;
    uint32_t top = (t / (across ? across : 1)) * plan.tile_length;
    uint32_t rows = top < plan.length ? std::min(plan.tile_length, plan.length - top) : 0;
    size_t bytes = std::min(static_cast<size_t>(rows) * static_cast<size_t>(tile_row), tile.size());
    bits_count(tile.data(), bytes, ones, zeros);
  }
  return true;
}

// Copies the compressed data of the page unchanged: tile by tile, or all
// strips of a plane into the page file's single strip of that plane (only
// when that is valid: one strip per plane, or PackBits, whose rows are
// coded one by one).
bool raw_data_copy(TIFF* in, TIFF* out, const PagePlan& plan) {
  uint32_t count = plan.tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
  uint32_t targets = plan.tiled ? TIFFNumberOfTiles(out) : TIFFNumberOfStrips(out);
  if (count == 0 || targets == 0 || (plan.tiled && count != targets) || (!plan.tiled && count % targets != 0))
    return false;
  uint32_t per_target = plan.tiled ? 1 : count / targets;
  struct stat info {};
  int fd = TIFFFileno(in);
  if (fstat(fd, &info) != 0 || info.st_size <= 0) return false;
  uint64_t file_size = static_cast<uint64_t>(info.st_size);
  std::vector<unsigned char> chunk;
  for (uint32_t i = 0; i < count; ++i) {
    int error = 0;
    uint64_t offset = TIFFGetStrileOffsetWithErr(in, i, &error);
    if (error) return false;
    uint64_t size = TIFFGetStrileByteCountWithErr(in, i, &error);
    if (error || size == 0 || offset > file_size || size > file_size - offset) return false;
    uint32_t target = i / per_target;
    while (size > 0) {
      size_t piece = static_cast<size_t>(std::min<uint64_t>(size, kRawChunk));
      if (chunk.size() < piece) chunk.resize(piece);
      ssize_t got = pread(fd, chunk.data(), piece, static_cast<off_t>(offset));
      if (got != static_cast<ssize_t>(piece)) return false;
      // Writes to the same strip or tile are appended to it.
      tmsize_t written = plan.tiled ? TIFFWriteRawTile(out, target, chunk.data(), static_cast<tmsize_t>(piece))
                                    : TIFFWriteRawStrip(out, target, chunk.data(), static_cast<tmsize_t>(piece));
      if (written != static_cast<tmsize_t>(piece)) return false;
      offset += piece;
      size -= piece;
    }
  }
  return true;
}

// Decodes the page row by row (plane by plane for separate planes) and
// encodes it into the page file, inverting when the plan says so. rows, when
// given, holds the whole page already decoded (bilevel pages).
bool rows_copy(TIFF* in, TIFF* out, const PagePlan& plan, std::vector<unsigned char>* rows) {
  tmsize_t row_size = TIFFScanlineSize(in);
  if (!buffer_size_usable(row_size) || row_size != TIFFScanlineSize(out)) return false;
  std::vector<unsigned char> row(static_cast<size_t>(row_size));
  uint16_t planes = plan.planar == PLANARCONFIG_SEPARATE ? plan.samples : 1;
  for (uint16_t s = 0; s < planes; ++s) {
    for (uint32_t y = 0; y < plan.length; ++y) {
      unsigned char* data = row.data();
      if (rows) {
        data = rows->data() + static_cast<size_t>(y) * static_cast<size_t>(row_size);
      } else if (TIFFReadScanline(in, data, y, s) < 0) {
        return false;
      }
      if (plan.invert) bytes_invert(data, static_cast<size_t>(row_size));
      if (TIFFWriteScanline(out, data, y, s) < 0) return false;
    }
  }
  return true;
}

// Decodes and encodes the page tile by tile.
bool tiles_copy(TIFF* in, TIFF* out, const PagePlan& plan) {
  tmsize_t tile_size = TIFFTileSize(in);
  if (!buffer_size_usable(tile_size) || tile_size != TIFFTileSize(out)) return false;
  std::vector<unsigned char> tile(static_cast<size_t>(tile_size));
  uint32_t tiles = TIFFNumberOfTiles(in);
  if (tiles != TIFFNumberOfTiles(out)) return false;
  for (uint32_t t = 0; t < tiles; ++t) {
    if (TIFFReadEncodedTile(in, t, tile.data(), tile_size) < 0) return false;
    if (plan.invert) bytes_invert(tile.data(), tile.size());
    if (TIFFWriteEncodedTile(out, t, tile.data(), tile_size) < 0) return false;
  }
  return true;
}

// Fax pages are decoded into run lengths rather than pixels: libtiff's fax
// decoder hands each row's runs to a fill routine, which here keeps them.
// The runs give the bit count at once and are coded as Group 4 directly.
typedef void (*FaxFill)(unsigned char*, uint32_t*, uint32_t*, uint32_t);

// Runs kept for one page at most (beyond, the page goes through pixels).
constexpr size_t kMaxPageRuns = 4u * 1024 * 1024;

struct PageRuns {
  std::vector<uint32_t> runs;   // all rows, each starting with a white run
  std::vector<size_t> row_end;  // end of each row's runs in runs
  uint64_t black = 0;           // pixels in black runs
  uint32_t rows = 0;            // rows decoded
  bool keep = true;             // false: only count the black pixels
  bool overflow = false;
  FaxRunsDecoder decoder;       // our own run decoder, reused from page to page
  std::vector<uint8_t> strip;   // the compressed strip it reads
};
// The runs being filled. libtiff's fill routine takes no pointer of the
// caller's, so page_runs_read hands them over here for the length of its
// reads; per thread, so that splits on two threads never meet.
thread_local PageRuns* t_page_runs = nullptr;

void page_runs_fill(unsigned char* buffer, uint32_t* runs, uint32_t* end, uint32_t width) {
  (void)buffer;
  PageRuns* page = t_page_runs;
  if (!page || page->overflow) return;
  size_t count = static_cast<size_t>(end - runs);
  ++page->rows;
  if (!page->keep) {
    // The decoder completes or cuts every row to the width; only the count
    // is wanted here.
    uint64_t black = 0;
    for (size_t i = 1; i < count; i += 2) black += runs[i];
    page->black += black;
    return;
  }
  size_t used = page->runs.size();
  if (used + count + 1 > kMaxPageRuns) {
    page->overflow = true;
    return;
  }
  page->runs.resize(used + count);
  uint32_t* kept = page->runs.data() + used;
  uint32_t x = 0;
  uint64_t black = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t run = runs[i] < width - x ? runs[i] : width - x;
    kept[i] = run;
    black += (i & 1) ? run : 0;
    x += run;
  }
  page->black += black;
  page->row_end.push_back(page->runs.size());
}

// Run and code buffers kept from page to page of a split, so that their
// memory is reused (a page that needed much gives it back).
struct SplitBuffers {
  PageRuns runs;
  Group4Encoder encoder;
};

PageRuns& page_runs_reset(SplitBuffers* buffers) {
  PageRuns& page = buffers->runs;
  constexpr size_t kKeep = 1u << 20;
  if (page.runs.capacity() > kKeep) std::vector<uint32_t>().swap(page.runs);
  if (page.row_end.capacity() > kKeep) std::vector<size_t>().swap(page.row_end);
  page.runs.clear();
  page.row_end.clear();
  page.black = 0;
  page.rows = 0;
  page.keep = true;
  page.overflow = false;
  return page;
}

bool fax_compression(uint16_t compression) {
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
         compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

bool fax_row_take(const uint32_t* runs, size_t count, void* context) {
  uint32_t width = *static_cast<const uint32_t*>(context);
  uint32_t* row = const_cast<uint32_t*>(runs);
  page_runs_fill(nullptr, row, row + count, width);
  return !t_page_runs->overflow;
}

// Decodes the page's compressed strips with our own run decoder, which
// reads no pixels. False when it refuses the data (runs is then as it was
// given): libtiff's decoder, which repairs damage its own way, takes over.
bool page_runs_fast(TIFF* in, const PagePlan& plan, PageRuns* runs) {
  FaxRunsSpec spec;
  spec.width = plan.width;
  if (plan.in_compression == COMPRESSION_CCITTFAX4) {
    spec.coding = FaxCoding::kGroup4;
  } else if (plan.in_compression == COMPRESSION_CCITTFAX3) {
    uint32_t options = 0;
    TIFFGetField(in, TIFFTAG_GROUP3OPTIONS, &options);
    spec.coding = FaxCoding::kGroup3;
    spec.two_dimensional = (options & GROUP3OPT_2DENCODING) != 0;
  } else if (plan.in_compression == COMPRESSION_CCITTRLE) {
    spec.coding = FaxCoding::kModifiedHuffman;
  } else {
    return false;
  }
  uint16_t fill_order = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(in, TIFFTAG_FILLORDER, &fill_order);
  spec.lsb_first = fill_order == FILLORDER_LSB2MSB;

  uint32_t strips = TIFFNumberOfStrips(in);
  uint32_t per_strip = plan.rows_per_strip;
  if (strips == 0 || per_strip == 0 || (plan.length - 1) / per_strip + 1 != strips) return false;
  uint32_t width = plan.width;
  auto strips_decode = [&]() {
    bool ok = true;
    t_page_runs = runs;
    for (uint32_t s = 0; s < strips && ok; ++s) {
      int error = 0;
      uint64_t size = TIFFGetStrileByteCountWithErr(in, s, &error);
      ok = !error && size > 0 && size <= static_cast<uint64_t>(kMaxAlloc);
      if (!ok) break;
      runs->strip.resize(static_cast<size_t>(size));
      ok = TIFFReadRawStrip(in, s, runs->strip.data(), static_cast<tmsize_t>(size)) == static_cast<tmsize_t>(size);
      uint32_t rows = std::min(per_strip, plan.length - s * per_strip);
      ok = ok && fax_runs_decode(&runs->decoder, spec, runs->strip.data(), runs->strip.size(), rows, fax_row_take,
                                 &width);
    }
    t_page_runs = nullptr;
    return ok;
  };
  auto runs_clear = [&](bool keep) {
    runs->runs.clear();
    runs->row_end.clear();
    runs->black = 0;
    runs->rows = 0;
    runs->keep = keep;
    runs->overflow = false;
  };
  // A page read only to be counted keeps its runs too where they fit, so
  // that a page that turns out to need inverting is coded from them rather
  // than decoded again.
  bool count_only = !runs->keep;
  runs->keep = true;
  bool ok = strips_decode();
  if (count_only && runs->overflow) {
    runs_clear(false);
    ok = strips_decode();
  }
  if (runs->strip.capacity() > (1u << 22)) std::vector<uint8_t>().swap(runs->strip);
  if (runs->overflow || (ok && runs->rows == plan.length)) return true;
  runs_clear(!count_only);
  return false;
}

// Decodes a stripped fax page into its runs. False when a row cannot be
// decoded; runs->overflow when the page has too many runs to keep.
bool page_runs_read(TIFF* in, const PagePlan& plan, PageRuns* runs) {
  if (page_runs_fast(in, plan, runs)) return true;
  tmsize_t row_size = TIFFScanlineSize(in);
  if (!buffer_size_usable(row_size)) return false;
  FaxFill previous = nullptr;
  if (!TIFFGetField(in, TIFFTAG_FAXFILLFUNC, &previous) || !previous) return false;
  std::vector<unsigned char> row(static_cast<size_t>(row_size));
  TIFFSetField(in, TIFFTAG_FAXFILLFUNC, page_runs_fill);
  t_page_runs = runs;
  bool ok = true;
  for (uint32_t y = 0; y < plan.length && ok && !runs->overflow; ++y) ok = TIFFReadScanline(in, row.data(), y, 0) >= 0;
  t_page_runs = nullptr;
  TIFFSetField(in, TIFFTAG_FAXFILLFUNC, previous);
  return ok && (runs->overflow || runs->rows == plan.length);
}

uint8_t bits_reverse(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Codes the kept runs as the page file's Group 4 strip.
bool runs_write(TIFF* out, const PagePlan& plan, const PageRuns& runs, Group4Encoder* buffer) {
  if (TIFFNumberOfStrips(out) != 1) return false;
  Group4Encoder& encoder = *buffer;
  if (encoder.out.capacity() > (1u << 22)) std::vector<uint8_t>().swap(encoder.out);
  group4_begin(&encoder, plan.width);
  size_t start = 0;
  for (size_t end : runs.row_end) {
    group4_row(&encoder, runs.runs.data() + start, end - start, plan.invert);
    start = end;
  }
  group4_end(&encoder);
  uint16_t fill_order = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(out, TIFFTAG_FILLORDER, &fill_order);
  if (fill_order == FILLORDER_LSB2MSB) {
    for (uint8_t& b : encoder.out) b = bits_reverse(b);
  }
  tmsize_t size = static_cast<tmsize_t>(encoder.out.size());
  return TIFFWriteRawStrip(out, 0, encoder.out.data(), size) == size;
}

// Sets the output fields of the page and copies its tags.
void page_fields_set(TIFF* in, TIFF* out, PagePlan* plan) {
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, plan->width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, plan->length);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, plan->bits);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, plan->samples);
  TIFFSetField(out, TIFFTAG_COMPRESSION, plan->out_compression);

  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 && extra) {
    TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extra_count, extra);
  }

  uint16_t photometric = 0;
  if (plan->bilevel) {
    photometric = PHOTOMETRIC_MINISWHITE;
  } else if (plan->ycbcr_as_rgb) {
    photometric = PHOTOMETRIC_RGB;
  } else if (!TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric)) {
    photometric = plan->samples - extra_count >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);

  uint16_t fill_order = FILLORDER_MSB2LSB;
  if (TIFFGetField(in, TIFFTAG_FILLORDER, &fill_order)) TIFFSetField(out, TIFFTAG_FILLORDER, fill_order);

  // The page keeps its orientation: its rows are copied as stored, and the
  // reader places them upright.
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(in, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
  TIFFSetField(out, TIFFTAG_ORIENTATION, orientation);

  if (plan->tiled) {
    uint32_t tw = plan->tile_width;
    uint32_t tl = plan->tile_length;
    TIFFDefaultTileSize(out, &tw, &tl);
    TIFFSetField(out, TIFFTAG_TILEWIDTH, tw);
    TIFFSetField(out, TIFFTAG_TILELENGTH, tl);
    plan->raw_copy = plan->raw_copy && tw == plan->tile_width && tl == plan->tile_length;
  } else {
    // The page is written as one strip.
    uint32_t rows = TIFFDefaultStripSize(out, plan->length);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
    plan->raw_copy = plan->raw_copy && rows >= plan->length;
  }

  TIFFSetField(out, TIFFTAG_PLANARCONFIG, plan->planar);
  if (plan->samples <= 4) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(in, TIFFTAG_TRANSFERFUNCTION, &red, &green, &blue) && red) {
      TIFFSetField(out, TIFFTAG_TRANSFERFUNCTION, red, green, blue);
    }
  }
  {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue) {
      TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    }
  }

  if (plan->out_compression == COMPRESSION_CCITTFAX4) {
    if (field_known(in, TIFFTAG_GROUP4OPTIONS)) {
      uint32_t options = 0;
      if (TIFFGetField(in, TIFFTAG_GROUP4OPTIONS, &options)) TIFFSetField(out, TIFFTAG_GROUP4OPTIONS, options);
    }
    for (uint32_t tag :
         {TIFFTAG_BADFAXLINES, TIFFTAG_CONSECUTIVEBADFAXLINES, TIFFTAG_FAXRECVPARAMS, TIFFTAG_FAXRECVTIME}) {
      uint32_t v = 0;
      if (field_known(in, tag) && TIFFGetField(in, tag, &v)) TIFFSetField(out, tag, v);
    }
    if (field_known(in, TIFFTAG_CLEANFAXDATA)) {
      uint16_t v = 0;
      if (TIFFGetField(in, TIFFTAG_CLEANFAXDATA, &v)) TIFFSetField(out, TIFFTAG_CLEANFAXDATA, v);
    }
    if (field_known(in, TIFFTAG_FAXSUBADDRESS)) {
      const char* v = nullptr;
      if (TIFFGetField(in, TIFFTAG_FAXSUBADDRESS, &v) && v) TIFFSetField(out, TIFFTAG_FAXSUBADDRESS, v);
    }
  } else if (plan->out_compression == COMPRESSION_LZW && field_known(in, TIFFTAG_PREDICTOR)) {
    uint16_t predictor = 1;
    if (TIFFGetField(in, TIFFTAG_PREDICTOR, &predictor)) TIFFSetField(out, TIFFTAG_PREDICTOR, predictor);
  }

  uint32_t icc_size = 0;
  void* icc = nullptr;
  if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc && icc_size > 0) {
    TIFFSetField(out, TIFFTAG_ICCPROFILE, icc_size, icc);
  }
  for (const TagCopy& t : kDescriptiveTags) {
    if (plan->ycbcr_as_rgb && ycbcr_tag(t.tag)) continue;
    tag_copy(in, out, t);
  }
  ink_names_copy(in, out, plan->samples);

  float xres = 0, yres = 0;
  if (!TIFFGetField(out, TIFFTAG_XRESOLUTION, &xres) && !TIFFGetField(out, TIFFTAG_YRESOLUTION, &yres)) {
    TIFFSetField(out, TIFFTAG_XRESOLUTION, kDefaultDpi);
    TIFFSetField(out, TIFFTAG_YRESOLUTION, kDefaultDpi);
  }
}

// Copies the current page of in into out; normalise: the bilevel
// normalisation is on.
bool page_copy(TIFF* in, TIFF* out, bool normalise, SplitBuffers* buffers) {
  PagePlan plan;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &plan.width);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &plan.length);
  TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &plan.bits);
  TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &plan.samples);
  TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &plan.planar);
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &plan.in_compression);
  if (plan.width == 0 || plan.length == 0 || plan.samples == 0 || plan.bits == 0) return false;
  plan.tiled = TIFFIsTiled(in) != 0;
  if (plan.tiled) {
    TIFFGetField(in, TIFFTAG_TILEWIDTH, &plan.tile_width);
    TIFFGetField(in, TIFFTAG_TILELENGTH, &plan.tile_length);
    if (plan.tile_width == 0 || plan.tile_length == 0) return false;
  } else {
    plan.rows_per_strip = plan.length;
    TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &plan.rows_per_strip);
    if (plan.rows_per_strip == 0 || plan.rows_per_strip > plan.length) plan.rows_per_strip = plan.length;
  }

  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  plan.bilevel = plan.bits == 1 && plan.samples == 1;
  if (plan.bilevel) {
    plan.out_compression = COMPRESSION_CCITTFAX4;
  } else if (plan.in_compression == COMPRESSION_LZW && extra_count == 0) {
    plan.out_compression = COMPRESSION_LZW;
  } else {
    plan.out_compression = COMPRESSION_PACKBITS;
  }

  uint16_t photometric = 0;
  if (plan.in_compression == COMPRESSION_JPEG && TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric) &&
      photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(in, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    plan.ycbcr_as_rgb = true;
  }

  bool one_strip = plan.rows_per_strip >= plan.length;

  // Fax pages through their runs, unless a Group 4 page is copied as it is
  // without looking at it (-v).
  if (plan.bilevel && !plan.tiled && fax_compression(plan.in_compression) &&
      (normalise || plan.in_compression != COMPRESSION_CCITTFAX4 || !one_strip)) {
    // A one-strip Group 4 page is most likely copied as it is: it is only
    // counted first, and decoded again for its runs when it is inverted.
    bool copy_likely = plan.in_compression == COMPRESSION_CCITTFAX4 && one_strip;
    PageRuns* runs = &page_runs_reset(buffers);
    runs->keep = !copy_likely;
    if (!page_runs_read(in, plan, runs)) return false;
    if (!runs->overflow) {
      tmsize_t row_size = TIFFScanlineSize(in);
      uint64_t all = static_cast<uint64_t>(row_size) * 8 * plan.length;
      plan.invert = normalise && runs->black >= all - runs->black;
      plan.raw_copy = copy_likely && !plan.invert;
      if (!plan.raw_copy && !runs->keep) {
        runs = &page_runs_reset(buffers);
        if (!page_runs_read(in, plan, runs)) return false;
      }
    }
    if (!runs->overflow) {
      page_fields_set(in, out, &plan);
      if (plan.raw_copy) return raw_data_copy(in, out, plan);
      return runs_write(out, plan, *runs, &buffers->encoder);
    }
    plan.invert = false;
    plan.raw_copy = false;
  }

  // Bilevel pages: the majority colour decides the inversion.
  std::vector<unsigned char> page_rows;
  bool have_rows = false;
  if (plan.bilevel && normalise) {
    uint64_t ones = 0, zeros = 0;
    bool counted = false;
    if (plan.tiled) {
      counted = bilevel_tiles_count(in, plan, &ones, &zeros);
    } else {
      tmsize_t row_size = TIFFScanlineSize(in);
      uint64_t page_size = static_cast<uint64_t>(row_size > 0 ? row_size : 0) * plan.length;
      if (row_size > 0 && page_size <= kPageBufferMax) {
        page_rows.resize(static_cast<size_t>(page_size));
        have_rows = true;
      }
      counted = bilevel_rows_count(in, plan, have_rows ? &page_rows : nullptr, &ones, &zeros);
    }
    // A page that cannot be decoded is not copied either, so that a copy of
    // its compressed data never stands in for a page that would fail.
    if (!counted) return false;
    plan.invert = ones >= zeros;
  }
  // Compressed data are copied where they stay valid as the page file's
  // single strip: one strip per plane, or PackBits (rows coded one by one).
  plan.raw_copy = plan.out_compression == plan.in_compression && !plan.invert &&
                  (plan.tiled || one_strip || plan.in_compression == COMPRESSION_PACKBITS);

  page_fields_set(in, out, &plan);

  if (plan.raw_copy) return raw_data_copy(in, out, plan);
  if (plan.tiled) return tiles_copy(in, out, plan);
  return rows_copy(in, out, plan, have_rows ? &page_rows : nullptr);
}

// Counts the errors libtiff reports on a file; its own handler still
// reports them as before.
int error_count(TIFF*, void* user_data, const char*, const char*, va_list) {
  ++*static_cast<int*>(user_data);
  return 0;
}

TIFF* input_open(const char* path, int* errors) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options, error_count, errors);
  // Read, not mapped: a mapped file would count into the resident memory
  // page after page.
  TIFF* tif = TIFFOpenExt(path, "rm", options);
  TIFFOpenOptionsFree(options);
  return tif;
}

// Creates a page file and records it as this run's; never replaces an
// existing file. The page file keeps the input's byte order, so that copied
// compressed data mean the same.
TIFF* page_file_create(const std::string& name, bool big_endian) {
  int fd = run_file_create(name, O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  TIFF* tif = TIFFFdOpen(fd, name.c_str(), big_endian ? "wb" : "wl");
  if (!tif) {
    close(fd);
    run_file_remove(name);
  }
  return tif;
}

}  // namespace

// One file being split. Copy path: the input, and where libtiff stands in
// its directory chain. Converter path: the directory with the JPEG pages.
struct TiffSplit {
  TiffHandle in;
  int errors = 0;  // errors libtiff reported on the input
  bool big_endian = false;
  int pages = 0;
  int current = 0;          // the input's current directory, when positioned
  bool positioned = false;  // false: the next page is looked up from the start
  bool readable = false;    // the current directory was read
  std::string stage;        // converter path: its directory, else ""
  SplitOptions options;     // as split_open was given them
  SplitBuffers buffers;     // reused from page to page
};

namespace {

std::string staged_name(const TiffSplit& split, int index) {
  return split.stage + "/page" + std::to_string(index) + ".jpg";
}

// JPEG and Deflate files: the converter writes one JPEG file per page into a
// private directory (its program reports only success, so the pages are
// counted from the files). Returns the number of pages, 0 on failure.
int converter_stage(const char* path, TiffSplit* split) {
  const std::string& private_dir = split->options.directory;
  if (private_dir.empty()) return 0;
  std::string stage = private_dir + "/pagesXXXXXX";
  if (!mkdtemp(stage.data())) return 0;
  run_file_add(stage);
  split->stage = stage;
  int pages = 0;
  if (convert_image_file(split->options.converter, path, staged_name(*split, 0).c_str()) > 0) {
    while (pages < INT_MAX && regular_file_exists(staged_name(*split, pages)))
      run_file_add(staged_name(*split, pages++));
  }
  split->pages = pages;
  return pages;
}

void converter_stage_remove(TiffSplit* split) {
  for (int i = 0; i < split->pages; ++i) run_file_remove(staged_name(*split, i));
  std::error_code error;
  std::filesystem::remove_all(split->stage, error);  // anything else the converter left there
  run_file_forget(split->stage);
  split->stage.clear();
  split->pages = 0;
}

// Counts the directories of the input and stands at the first. A chain whose
// last link leads to a directory that cannot be read (libtiff reports an
// error) gets that one as a further page; a link that loops back is only a
// warning to libtiff and ends the chain.
int directories_count(TiffSplit* split) {
  TIFF* in = split->in.get();
  tdir_t found = TIFFNumberOfDirectories(in);
  int pages = found < 1 ? 1 : found > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(found);
  if (TIFFSetDirectory(in, static_cast<tdir_t>(pages - 1)) && !TIFFLastDirectory(in)) {
    int errors = split->errors;
    if (!TIFFReadDirectory(in) && split->errors > errors) ++pages;
  }
  split->current = 0;
  split->readable = TIFFSetDirectory(in, 0) != 0;
  split->positioned = split->readable;
  return pages;
}

// Makes page index the input's current directory. False when that
// directory cannot be read.
bool directory_seek(TiffSplit* split, int index) {
  TIFF* in = split->in.get();
  // Forward one directory at a time: one that cannot be read is stepped
  // over, as long as libtiff moves on past it.
  while (split->positioned && split->current < index) {
    bool read = TIFFReadDirectory(in) != 0;
    if (static_cast<int64_t>(TIFFCurrentDirectory(in)) != split->current + 1) {
      split->positioned = false;
      break;
    }
    ++split->current;
    split->readable = read;
  }
  if (split->positioned && split->current == index) return split->readable;
  // Otherwise the directory is looked up along the chain from the start.
  split->current = index;
  split->readable = TIFFSetDirectory(in, static_cast<tdir_t>(index)) != 0;
  split->positioned = split->readable;
  return split->readable;
}

// Moves a converter page to a new page file name, never replacing a file;
// across file systems it is copied.
SplitPage staged_page_move(TiffSplit* split, int index, const std::string& name) {
  std::string from = staged_name(*split, index);
  if (!regular_file_exists(from)) return SplitPage::kFailed;
  int error = 0;
  {
    RunInterruptHold hold;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      run_file_add(name);
      run_file_forget(from);
      return SplitPage::kWritten;
    }
    error = errno;
  }
  if (error == EXDEV && split_page_copy(from, name)) {
    run_file_remove(from);
    return SplitPage::kWritten;
  }
  return SplitPage::kNameUnusable;
}

}  // namespace

TiffSplit* split_open(const char* path, const SplitOptions& options) {
  if (!path) return nullptr;
  auto split = std::make_unique<TiffSplit>();
  split->options = options;
  split->in.reset(input_open(path, &split->errors));
  if (!split->in) return nullptr;

  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(split->in.get(), TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_OJPEG || compression == COMPRESSION_JPEG || compression == COMPRESSION_ADOBE_DEFLATE ||
      compression == COMPRESSION_DEFLATE) {
    if (converter_stage(path, split.get()) > 0) {
      split->in.reset();
      return split.release();
    }
    // Without the converter the pages are decoded here.
    if (!split->stage.empty()) converter_stage_remove(split.get());
  }

  split->big_endian = TIFFIsBigEndian(split->in.get()) != 0;
  split->pages = directories_count(split.get());
  return split.release();
}

void split_close(TiffSplit* split) {
  if (!split) return;
  if (!split->stage.empty()) converter_stage_remove(split);
  delete split;
}

int split_pages(const TiffSplit* split) { return split ? split->pages : 0; }

SplitPage split_page_write(TiffSplit* split, int index, const std::string& name) {
  if (!split || index < 0 || index >= split->pages) return SplitPage::kFailed;
  if (!split->stage.empty()) return staged_page_move(split, index, name);
  if (!directory_seek(split, index)) return SplitPage::kFailed;
  TiffHandle out(page_file_create(name, split->big_endian));
  if (!out) return SplitPage::kNameUnusable;
  bool copied = page_copy(split->in.get(), out.get(), split->options.normalise, &split->buffers);
  bool written = copied && TIFFWriteDirectory(out.get()) != 0;
  out.reset();
  if (written) return SplitPage::kWritten;
  run_file_remove(name);
  return SplitPage::kFailed;
}

bool split_page_copy(const std::string& from, const std::string& name) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(fopen(from.c_str(), "rb"), fclose);
  if (!in) return false;
  int fd = run_file_create(name, O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> out(fdopen(fd, "wb"), fclose);
  if (!out) {
    close(fd);
    run_file_remove(name);
    return false;
  }
  char buffer[65536];
  size_t got;
  bool ok = true;
  while (ok && (got = fread(buffer, 1, sizeof buffer, in.get())) > 0) ok = fwrite(buffer, 1, got, out.get()) == got;
  ok = !ferror(in.get()) && ok;
  ok = (fclose(out.release()) == 0) && ok;
  if (!ok) run_file_remove(name);
  return ok;
}

std::string split_page_name(const std::string& page_base, int index) {
  return page_base + std::to_string(index) + ".tif";
}

SplitResult split_tiff(const char* path, const char* page_base, const SplitOptions& options) {
  SplitResult result;
  if (!path || !page_base) return result;
  std::unique_ptr<TiffSplit, void (*)(TiffSplit*)> split(split_open(path, options), split_close);
  if (!split) return result;
  for (int index = 0; index < split->pages; ++index) {
    SplitPage made = split_page_write(split.get(), index, split_page_name(page_base, index));
    if (made == SplitPage::kNameUnusable) {
      result.status = kSplitCannotCreate;
      return result;
    }
    result.pages = index + 1;
    if (made == SplitPage::kFailed) {
      result.status = kSplitFailed;
      return result;
    }
  }
  result.status = split->stage.empty() ? kSplitCopied : kSplitConverted;
  return result;
}

// Cross-reference streams, hybrid files and object streams in the shared
// PDF reader: hand-made files for each field width, predictor, /Index gap,
// chain and kind of damage, then files written by qpdf compared with what
// qpdf itself reads from them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "pdfread/filter.h"
#include "pdfread/lexer.h"
#include "pdfread/limits.h"
#include "pdfread/objstm.h"
#include "pdfread/value.h"
#include "pdfread/xref.h"
#include "tests/support/test_support.h"

namespace {

using namespace pdfread;

// Compresses at zlib level 9 into the zlib format, with its header and Adler-32 trailer, which
// /FlateDecode reads; a failing compress2 is reported through EXPECT_EQ, so the calling test fails
// but goes on.
std::string deflate_bytes(const std::string& in) {
  // compressBound is the worst-case output length, so compress2 cannot run out of room; size goes
  // in as the buffer length and comes back as the count of bytes written.
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                      static_cast<uLong>(in.size()), 9),
            Z_OK);
  // Trims the buffer to what compress2 actually wrote.
  out.resize(size);
  return out;
}

using Row = std::array<uint64_t, 3>;

// Rows packed big-endian at the given widths.
std::string pack(const std::array<int, 3>& w, const std::vector<Row>& rows) {
  std::string out;
  // Each field takes exactly w[f] bytes, most significant first, and a width of 0 writes nothing.
  // Bytes at position 8 or higher are written as zero because a shift of 64 or more is undefined,
  // so width 9 gives a leading zero byte. Example: width 2 and value 300 give 0x01 0x2C.
  for (const Row& r : rows)
    for (int f = 0; f < 3; f++)
      for (int b = w[f] - 1; b >= 0; b--) out.push_back(static_cast<char>(b < 8 ? r[f] >> (8 * b) & 0xFF : 0));
  return out;
}

// PNG-encodes rows of `width` bytes (one pixel per byte), filter type
// `types[row % size]` on each row.
std::string png_encode(const std::string& data, size_t width, const std::vector<int>& types) {
  std::string out;
  // Each output row is the type byte followed by width differences; data's length is expected to
  // be a multiple of width.
  for (size_t r = 0; r * width < data.size(); r++) {
    int type = types[r % types.size()];
    out.push_back(static_cast<char>(type));
    for (size_t i = 0; i < width; i++) {
      auto at = [&](size_t row, size_t col) { return static_cast<unsigned char>(data[row * width + col]); };
      // a, b and c are the left, above and upper-left neighbours in the raw data, 0 outside the
      // image; predictions always use raw bytes, never encoded ones.
      int x = at(r, i), a = i ? at(r, i - 1) : 0, b = r ? at(r - 1, i) : 0, c = r && i ? at(r - 1, i - 1) : 0;
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Paeth picks whichever of a, b, c lies nearest p = a + b - c, ties going to a, then b; e.g.
      // a=10, b=20, c=15 gives p=15 and distances 5, 5, 0, so c.
      int paeth = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
      // Indexed by filter type 0 to 4: None, Sub, Up, Average (floored), Paeth.
      int pred[] = {0, a, b, (a + b) / 2, paeth};
      // The char cast keeps the low 8 bits, so a negative difference wraps modulo 256, just as a
      // decoder's addition wraps back.
      out.push_back(static_cast<char>(x - pred[type]));
    }
  }
  return out;
}

// A file body followed by sections the tests add.
struct File {
  // Object 1, a catalog, always sits at offset 9, right after the 9-byte "%PDF-1.5\n", and several
  // tests point at it as a plain, non-stream object.
  std::string data = "%PDF-1.5\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";

  // Appends an object with generation 0 and returns the offset of its "N 0 obj" line, which is the
  // value a cross-reference entry or startxref must hold.
  size_t object(int number, const std::string& body) {
    size_t at = data.size();
    data += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    return at;
  }
  // /Length is the exact size of bytes; the newline after "stream" and the one before "endstream"
  // are not counted.
  size_t stream(int number, const std::string& keys, const std::string& bytes) {
    return object(number,
                  "<< " + keys + " /Length " + std::to_string(bytes.size()) + " >>\nstream\n" + bytes + "\nendstream");
  }
  // A cross-reference stream with the given extra keys; returns its offset.
  size_t xref(int number, const std::array<int, 3>& w, const std::vector<Row>& rows, const std::string& keys,
              bool compressed = true) {
    // Only /Type, /W, the filter and /Length are added here, so keys must supply /Size and
    // anything else a test needs; the rows are deflated unless compressed is false.
    std::string packed = pack(w, rows);
    std::string ws = "/W [" + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]) + "]";
    return stream(number, "/Type /XRef " + ws + " " + keys + (compressed ? " /Filter /FlateDecode" : ""),
                  compressed ? deflate_bytes(packed) : packed);
  }
  // Being const, finish leaves data as it is, so a File can be finished at several startxref
  // offsets or extended afterwards.
  std::string finish(size_t startxref) const { return data + "startxref\n" + std::to_string(startxref) + "\n%%EOF\n"; }
};

// A failure to find startxref is returned unchanged, and the table is then left untouched.
XrefStatus read_chain(const std::string& file, XrefTable* table) {
  uint64_t start = 0;
  XrefStatus st = startxref_find(file, file.size(), &start);
  return st == XrefStatus::ok ? xref_read(file, start, table) : st;
}

// A long comment makes room for object numbers up to a few hundred.
File roomy() {
  File f;
  // Only the file length grows; the Refusals case "/Index past the file" shows object numbers are
  // checked against the file, so tests that use numbers such as 20 or 21 start from here.
  f.data += "%" + std::string(400, 'x') + "\n";
  return f;
}

TEST(XrefStream, FieldWidthsAndDefaults) {
  // Expected entries are written as kind, generation, offset: a compressed row {2, 7, 3} lands as
  // stream 7 in offset and index 3 in generation, and a free row keeps its third field, 255, as
  // generation.
  struct Case {
    const char* name;
    std::array<int, 3> w;
    std::vector<Row> rows;
    std::vector<XrefEntry> expected;  // objects 0, 1, 2
  } cases[] = {
      {"1 2 1",
       {1, 2, 1},
       {{0, 0, 255}, {1, 9, 0}, {2, 7, 3}},
       {{EntryKind::free, 255, 0}, {EntryKind::in_use, 0, 9}, {EntryKind::compressed, 3, 7}}},
      {"type width 0 means in use",
       {0, 3, 0},
       {{0, 0, 0}, {0, 9, 0}, {0, 300, 0}},
       {{EntryKind::in_use, 0, 0}, {EntryKind::in_use, 0, 9}, {EntryKind::in_use, 0, 300}}},
      {"eight-byte offsets",
       {1, 8, 2},
       {{0, 0, 65535}, {1, 0x0102030405ULL, 7}, {1, 9, 0}},
       {{EntryKind::free, 65535, 0}, {EntryKind::in_use, 7, 0x0102030405ULL}, {EntryKind::in_use, 0, 9}}},
      {"generation width 0",
       {1, 4, 0},
       {{0, 0, 0}, {1, 9, 0}, {2, 5, 0}},
       {{EntryKind::free, 0, 0}, {EntryKind::in_use, 0, 9}, {EntryKind::compressed, 0, 5}}},
      {"unknown type is nothing",
       {1, 1, 1},
       {{0, 0, 0}, {7, 9, 9}, {1, 9, 0}},
       {{EntryKind::free, 0, 0}, {EntryKind::free, 0, 0}, {EntryKind::in_use, 0, 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    File f;
    // The stream is object 3, yet /Size 3 lists only 0 to 2, so the reader must not need the
    // stream's own entry.
    size_t at = f.xref(3, c.w, c.rows, "/Size 3 /Root 1 0 R");
    XrefTable t;
    ASSERT_EQ(read_chain(f.finish(at), &t), XrefStatus::ok);
    ASSERT_EQ(t.entries.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
      EXPECT_EQ(t.entries[i].kind, c.expected[i].kind) << i;
      EXPECT_EQ(t.entries[i].generation, c.expected[i].generation) << i;
      EXPECT_EQ(t.entries[i].offset, c.expected[i].offset) << i;
    }
    // One stream section is recorded, with its offset, object number, /Size and the widths exactly
    // as /W gave them.
    ASSERT_EQ(t.sections.size(), 1u);
    EXPECT_EQ(t.sections[0].kind, SectionKind::stream);
    EXPECT_EQ(t.sections[0].offset, at);
    EXPECT_EQ(t.sections[0].stream_number, 3);
    EXPECT_EQ(t.sections[0].size, 3);
    EXPECT_EQ(std::vector<int>(t.sections[0].widths, t.sections[0].widths + 3),
              std::vector<int>(c.w.begin(), c.w.end()));
  }
}

TEST(XrefStream, Predictors) {
  // Twelve rows of four bytes: PNG with every filter type, as qpdf writes
  // them (/Predictor 12), and TIFF.
  const std::array<int, 3> w = {1, 2, 1};
  std::vector<Row> rows;
  // Row 0 is free and the rest are in use; offsets 100 + 37i reach 507 at i = 11, which still fits
  // two bytes, and generations cycle 0, 1, 2.
  for (uint64_t i = 0; i < 12; i++) rows.push_back({i == 0 ? 0u : 1u, 100 + 37 * i, i % 3});
  const std::string packed = pack(w, rows);
  // TIFF predictor 2 with 8-bit samples stores each byte minus its left neighbour in the row;
  // going right to left keeps every subtraction on the raw left byte, and each row's first byte
  // stays as it is.
  std::string tiff = packed;
  for (size_t r = 0; r < 12; r++)
    for (size_t i = 3; i > 0; i--) tiff[r * 4 + i] = static_cast<char>(tiff[r * 4 + i] - tiff[r * 4 + i - 1]);
  // PNG predictors 10 and up read a filter-type byte at the start of each row, so /Predictor 10
  // decodes rows written with Paeth and 15 decodes rows that mix all five types; /Columns 4
  // matches the four-byte rows.
  struct Case {
    const char* name;
    std::string encoded;
    std::string parms;
  } cases[] = {
      {"PNG Up", png_encode(packed, 4, {2}), "<< /Predictor 12 /Columns 4 >>"},
      {"PNG every type", png_encode(packed, 4, {0, 1, 2, 3, 4}), "<< /Predictor 15 /Columns 4 >>"},
      {"PNG in an array", png_encode(packed, 4, {4}), "[<< /Predictor 10 /Columns 4 /Colors 1 /BitsPerComponent 8 >>]"},
      {"TIFF", tiff, "<< /Predictor 2 /Columns 4 >>"},
      {"none", packed, "<< /Predictor 1 >>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    File f;
    size_t at = f.stream(5, "/Type /XRef /W [1 2 1] /Size 12 /Filter /FlateDecode /DecodeParms " + c.parms,
                         deflate_bytes(c.encoded));
    XrefTable t;
    ASSERT_EQ(read_chain(f.finish(at), &t), XrefStatus::ok);
    ASSERT_EQ(t.entries.size(), 12u);
    // Entry 0 is free and is not checked; every other entry must come back exactly as packed.
    for (size_t i = 1; i < 12; i++) {
      EXPECT_EQ(t.entries[i].offset, 100 + 37 * i) << i;
      EXPECT_EQ(t.entries[i].generation, i % 3) << i;
    }
  }
}

TEST(XrefStream, PredictorSampleSizes) {
  // TIFF traces: 16-bit samples 0x01FF and 0x0002 sum to 0x0201, giving 01 FF 02 01; 4-bit samples
  // 1, 1, 1, 1 accumulate to 1, 2, 3, 4, packed as 0x12 0x34; 1-bit samples 1, 1, 0, ...
  // accumulate modulo 2 to 1, 0, 0, ..., which is 0x80; with 3 colours each component adds the
  // same component of the pixel on its left.
  struct Case {
    const char* name;
    int64_t colors, bits, columns;
    std::string in, out;
  } cases[] = {
      {"TIFF 16 bits", 1, 16, 2, std::string("\x01\xFF\x00\x02", 4), std::string("\x01\xFF\x02\x01", 4)},
      {"TIFF 4 bits", 1, 4, 4, std::string("\x11\x11", 2), std::string("\x12\x34", 2)},
      {"TIFF 1 bit", 1, 1, 8, std::string("\xC0", 1), std::string("\x80", 1)},
      {"TIFF 3 colours", 3, 8, 2, std::string("\x01\x02\x03\x01\x01\x01", 6),
       std::string("\x01\x02\x03\x02\x03\x04", 6)},
      {"PNG Sub 2 colours", 2, 8, 2, std::string("\x01\x05\x06\x01\x01", 5), std::string("\x05\x06\x06\x07", 4)},
      {"PNG partial row dropped", 1, 8, 2, std::string("\x00\x01\x02\x00\x09", 5), std::string("\x01\x02", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = c.in;
    // A name starting with PNG selects 11 and any other name selects 2. Sub with 2 colours adds
    // the byte two back, so 01 | 05 06 01 01 gives 05 06 06 07; a row needs 1 + 2 bytes, so the
    // trailing 00 09 is too short and is dropped.
    int64_t predictor = std::string(c.name).rfind("PNG", 0) == 0 ? 11 : 2;
    ASSERT_EQ(predictor_undo(predictor, c.colors, c.bits, c.columns, &data), DecodeStatus::ok);
    EXPECT_EQ(data, c.out);
  }
  // Type byte 5 is beyond PNG's filter types 0 to 4.
  std::string data = "\x05\x01";
  EXPECT_EQ(predictor_undo(12, 1, 8, 1, &data), DecodeStatus::malformed) << "filter type 5";
  // Each array is {predictor, colours, bits, columns}: predictor 3, 0 colours, 3 bits, 0 columns,
  // 33 colours and one column past kLimits.max_predictor_columns are all refused, whatever the
  // data.
  for (auto bad : {std::array<int64_t, 4>{3, 1, 8, 1},
                   {12, 0, 8, 1},
                   {12, 1, 3, 1},
                   {12, 1, 8, 0},
                   {12, 33, 8, 1},
                   {2, 1, 8, kLimits.max_predictor_columns + 1}}) {
    std::string d = "abc";
    EXPECT_EQ(predictor_undo(bad[0], bad[1], bad[2], bad[3], &d), DecodeStatus::malformed) << bad[0] << " " << bad[1];
  }
}

TEST(XrefStream, IndexGapsAndChains) {
  // Newest first: a stream with /Index gaps whose /Prev is a table whose
  // /Prev is an older stream.
  File f = roomy();
  // The oldest stream, object 20, lists 0 to 3: 1 at 9, 2 at 11, 3 at 12.
  size_t oldest = f.xref(20, {1, 2, 1}, {{0, 0, 255}, {1, 9, 0}, {1, 11, 0}, {1, 12, 0}}, "/Size 21 /Index [0 4]");
  // The middle table's section "2 2" puts 2 at 30 with generation 1 and frees 3.
  std::string table = "xref\n2 2\n0000000030 00001 n \n0000000000 00000 f \ntrailer\n<< /Size 21 /Prev " +
                      std::to_string(oldest) + " >>\n";
  size_t middle = f.data.size();
  f.data += table;
  // /Index [1 1 7 2] takes three rows: object 1 at 40, then 7 compressed in stream 20 at index 4,
  // and 8 at 50 with generation 2.
  size_t newest = f.xref(21, {1, 2, 1}, {{1, 40, 0}, {2, 20, 4}, {1, 50, 2}},
                         "/Size 22 /Index [1 1 7 2] /Prev " + std::to_string(middle));
  XrefTable t;
  ASSERT_EQ(read_chain(f.finish(newest), &t), XrefStatus::ok);
  // Nine entries, one past the highest listed number 8 rather than the /Size of 22; 4 to 6 appear
  // in no section, and neither stream lists itself.
  ASSERT_EQ(t.entries.size(), 9u);
  EXPECT_EQ(t.entries[1].offset, 40u) << "the newest stream wins";
  EXPECT_EQ(t.entries[2].offset, 30u) << "the table wins over the oldest stream";
  EXPECT_EQ(t.entries[2].generation, 1u);
  // Object 3 is in use in the oldest stream but freed by the newer table, so a newer free entry
  // also overrides.
  EXPECT_EQ(t.entries[3].kind, EntryKind::free);
  EXPECT_EQ(t.entries[4].kind, EntryKind::unlisted) << "in no section's range";
  EXPECT_EQ(t.entries[7].kind, EntryKind::compressed);
  EXPECT_EQ(t.entries[7].offset, 20u);
  EXPECT_EQ(t.entries[7].generation, 4u);
  EXPECT_EQ(t.entries[8].generation, 2u);
  EXPECT_EQ(t.highest_in_use, 8);
  // Sections run newest first, and the oldest keeps its own /Size of 21.
  ASSERT_EQ(t.sections.size(), 3u);
  EXPECT_EQ(t.sections[0].kind, SectionKind::stream);
  EXPECT_EQ(t.sections[1].kind, SectionKind::table);
  EXPECT_EQ(t.sections[1].offset, middle);
  EXPECT_EQ(t.sections[2].kind, SectionKind::stream);
  EXPECT_EQ(t.sections[2].size, 21);
  // Each of the three sections contributes its dictionary as a trailer.
  EXPECT_EQ(t.trailers.size(), 3u);
}

TEST(XrefStream, HybridFile) {
  // The table lists 1 and 2; its /XRefStm stream adds 3 (compressed) and
  // must not override 2; the older section behind /Prev lists 3 and 4.
  File f = roomy();
  size_t older = f.data.size();
  // The older table lists 3 at 77 and 4 at 88.
  f.data += "xref\n3 2\n0000000077 00000 n \n0000000088 00000 n \ntrailer\n<< /Size 5 >>\n";
  // The /XRefStm stream, object 9, has /Index [2 2]: 2 at 99, and 3 compressed in stream 6 at
  // index 1.
  size_t stream = f.xref(9, {1, 2, 1}, {{1, 99, 0}, {2, 6, 1}}, "/Size 10 /Index [2 2]");
  size_t table = f.data.size();
  // The newest table lists 0 to 2, and its trailer names both the stream and /Prev, so the reading
  // order is table, its stream, then the older table.
  f.data +=
      "xref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n0000000010 00000 n \ntrailer\n<< /Size 10 /Root 1 0 R "
      "/XRefStm " +
      std::to_string(stream) + " /Prev " + std::to_string(older) + " >>\n";
  XrefTable t;
  ASSERT_EQ(read_chain(f.finish(table), &t), XrefStatus::ok);
  EXPECT_EQ(t.entries[2].offset, 10u) << "the table's own entry wins";
  EXPECT_EQ(t.entries[3].kind, EntryKind::compressed) << "the stream is read before /Prev";
  EXPECT_EQ(t.entries[4].offset, 88u);
  // The stream named by /XRefStm is recorded on the table's section as xref_stm, not as a section
  // of its own.
  ASSERT_EQ(t.sections.size(), 2u);
  EXPECT_EQ(t.sections[0].kind, SectionKind::table);
  EXPECT_EQ(t.sections[0].xref_stm, stream);
  EXPECT_EQ(t.trailers.size(), 2u) << "the stream's dictionary is no trailer of the chain";
}

TEST(XrefStream, DecodedBytesOfAChainAreBounded) {
  // Hybrid tables may all name the same large stream: each read of it
  // counts, and past the bound the chain is refused.
  const size_t big = 8u << 20;
  // The first count is the most that fits within kLimits.max_decoded_total; one more always
  // exceeds it, since (floor(T / big) + 1) * big > T.
  for (size_t tables : {static_cast<size_t>(kLimits.max_decoded_total / big),
                        static_cast<size_t>(kLimits.max_decoded_total / big) + 1}) {
    SCOPED_TRACE(tables);
    File f = roomy();
    // The stream decodes to 2097152 four-byte rows while /Index [0 2] asks for two; only its
    // decoded length matters here.
    size_t stream = f.stream(3, "/Type /XRef /W [1 2 1] /Size 2 /Index [0 2] /Filter /FlateDecode",
                             deflate_bytes(std::string(big, '\0')));
    // prev is 0 only before the first table, which therefore gets no /Prev; each later table
    // points at the one before, and startxref points at the last.
    size_t prev = 0;
    for (size_t i = 0; i < tables; i++) {
      size_t at = f.data.size();
      f.data += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 2 /XRefStm " + std::to_string(stream) +
                (prev ? " /Prev " + std::to_string(prev) : std::string()) + " >>\n";
      prev = at;
    }
    XrefTable t;
    EXPECT_EQ(read_chain(f.finish(prev), &t),
              tables * big <= kLimits.max_decoded_total ? XrefStatus::ok : XrefStatus::malformed);
  }
}

TEST(XrefStream, Refusals) {
  const std::vector<Row> rows = {{0, 0, 255}, {1, 9, 0}};
  // one builds a compressed cross-reference stream, object 3, at the given widths, using the two
  // default rows unless rows are given; raw writes keys and bytes as they are, without /W or a
  // filter.
  auto one = [&](const std::string& keys, const std::array<int, 3>& w = {1, 2, 1}, const std::vector<Row>& r = {}) {
    File f;
    return f.finish(f.xref(3, w, r.empty() ? rows : r, keys));
  };
  auto raw = [](const std::string& keys, const std::string& bytes) {
    File f;
    return f.finish(f.stream(3, keys, bytes));
  };
  File bomb_file;
  // The bomb decodes to 4 bytes more than kLimits.max_decoded; the zeros deflate small, so only
  // the decoded size is over.
  size_t bomb_at = bomb_file.stream(3, "/Type /XRef /W [1 2 1] /Size 2 /Filter /FlateDecode",
                                    deflate_bytes(std::string(kLimits.max_decoded + 4, '\0')));
  File looped = roomy();
  // self is taken before the object is appended, so it equals the stream's own offset and /Prev
  // points back at itself.
  size_t self = looped.data.size();
  looped.xref(3, {1, 2, 1}, rows, "/Size 2 /Prev " + std::to_string(self));
  File bad_hybrid;
  size_t bad_hybrid_at = bad_hybrid.data.size();
  // /XRefStm 9 is the offset of the catalog's "1 0 obj", a plain object and not a cross-reference
  // stream; the last case gives startxref the same offset.
  bad_hybrid.data += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /XRefStm 9 >>\n";

  // Width 9 and a generation of 65536 in a three-byte field are refused, as are a compressed entry
  // naming stream 0 and an index of 2000000; fewer rows than /Size or /Index needs is refused; an
  // unknown filter gives unsupported, while a /Filter that is not a name is malformed.
  struct Case {
    const char* name;
    std::string file;
    XrefStatus expected;
  } cases[] = {
      {"good", one("/Size 2"), XrefStatus::ok},
      {"uncompressed", raw("/Type /XRef /W [1 2 1] /Size 2", pack({1, 2, 1}, rows)), XrefStatus::ok},
      {"not /XRef", raw("/Type /ObjStm /W [1 2 1] /Size 2", pack({1, 2, 1}, rows)), XrefStatus::malformed},
      {"no /Size", one(""), XrefStatus::malformed},
      {"/Size 0", one("/Size 0"), XrefStatus::malformed},
      {"no /W", raw("/Type /XRef /Size 2", pack({1, 2, 1}, rows)), XrefStatus::malformed},
      {"/W of two", raw("/Type /XRef /W [1 2] /Size 2", pack({1, 2, 1}, rows)), XrefStatus::malformed},
      {"/W width 9", one("/Size 2", {1, 9, 1}), XrefStatus::malformed},
      {"/W all zero", raw("/Type /XRef /W [0 0 0] /Size 2", ""), XrefStatus::malformed},
      {"/W negative", raw("/Type /XRef /W [1 -2 1] /Size 2", pack({1, 2, 1}, rows)), XrefStatus::malformed},
      {"/Index odd", one("/Size 2 /Index [0 2 5]"), XrefStatus::malformed},
      {"/Index negative", one("/Size 2 /Index [-1 2]"), XrefStatus::malformed},
      {"/Index past the file", one("/Size 2 /Index [999999 2]"), XrefStatus::malformed},
      {"/Index wants more rows", one("/Size 2 /Index [0 3]"), XrefStatus::malformed},
      {"fewer rows than /Size", one("/Size 3"), XrefStatus::malformed},
      {"generation past 65535", one("/Size 2", {1, 2, 3}, {{0, 0, 0}, {1, 9, 65536}}), XrefStatus::malformed},
      {"object stream 0", one("/Size 2", {1, 2, 1}, {{0, 0, 0}, {2, 0, 1}}), XrefStatus::malformed},
      {"index past the limit", one("/Size 2", {1, 2, 4}, {{0, 0, 0}, {2, 5, 2000000}}), XrefStatus::malformed},
      {"broken deflate", raw("/Type /XRef /W [1 2 1] /Size 2 /Filter /FlateDecode", "not zlib at all"),
       XrefStatus::malformed},
      {"other filter", raw("/Type /XRef /W [1 2 1] /Size 2 /Filter /LZWDecode", "x"), XrefStatus::unsupported},
      {"filter not a name", raw("/Type /XRef /W [1 2 1] /Size 2 /Filter 7", "x"), XrefStatus::malformed},
      {"bad predictor", one("/Size 2 /DecodeParms << /Predictor 7 >>"), XrefStatus::malformed},
      {"decoded past the cap", bomb_file.finish(bomb_at), XrefStatus::malformed},
      {"/Prev loop", looped.finish(self), XrefStatus::malformed},
      {"/Prev past the end", one("/Size 2 /Prev 99999"), XrefStatus::malformed},
      {"/XRefStm at garbage", bad_hybrid.finish(bad_hybrid_at), XrefStatus::malformed},
      {"startxref at a plain object", File{}.finish(9), XrefStatus::malformed},
  };
  // Each file is read into a fresh table; only the returned status is checked.
  for (const auto& c : cases) {
    XrefTable t;
    EXPECT_EQ(read_chain(c.file, &t), c.expected) << c.name;
  }
}

// --- Object streams ----------------------------------------------------------

struct ObjStmFile {
  File f = roomy();
  // Filled by build, which asserts that the chain reads ok.
  XrefTable table;

  // Object stream 10 holding `objects` (number and text) behind `header`
  // (computed when empty); the cross-reference stream lists object 1 in the
  // file, 10 in use and each given number compressed in 10.
  void build(const std::vector<std::pair<int, std::string>>& objects, std::string header = "",
             const std::string& keys = "", std::vector<Row> extra = {}) {
    // The header holds "number offset " pairs, each offset counted from the first body byte, i.e.
    // from /First. Example: {2, "<< >>"} and {3, "7"} give header "2 0 3 6 " and body "<< >> 7 ",
    // so /First is 8 and object 3 starts at 8 + 6.
    std::string body;
    std::string computed;
    for (const auto& [number, text] : objects) {
      computed += std::to_string(number) + " " + std::to_string(body.size()) + " ";
      body += text + " ";
    }
    // A given header replaces the computed one, but /N still counts objects and /First is the
    // given header's length; the refusal cases damage the stream this way.
    if (header.empty()) header = computed;
    std::string data = header + body;
    size_t at = f.stream(10,
                         "/Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
                             std::to_string(header.size()) + " /Filter /FlateDecode " + keys,
                         deflate_bytes(data));
    // Row 0 is free with generation 255, 1 points at the catalog and 10 at the object stream; each
    // given object is compressed in 10 at its position in objects.
    std::map<uint64_t, Row> rows = {{0, {0, 0, 255}}, {1, {1, f.data.find("1 0 obj"), 0}}, {10, {1, at, 0}}};
    for (size_t i = 0; i < objects.size(); i++) rows[static_cast<uint64_t>(objects[i].first)] = {2, 10, i};
    // Extra rows take numbers 11, 12, ... in order.
    for (size_t i = 0; i < extra.size(); i++) rows[11 + i] = extra[i];
    std::vector<Row> list;
    // size is one past the highest numbered row, e.g. 11 when only 0 to 10 are used; numbers
    // without a row become type-0 rows of zeros, and the stream itself takes number size.
    uint64_t size = rows.rbegin()->first + 1;
    for (uint64_t n = 0; n < size; n++) list.push_back(rows.count(n) ? rows[n] : Row{0, 0, 0});
    size_t xref = f.xref(static_cast<int>(size), {1, 4, 4}, list, "/Size " + std::to_string(size) + " /Root 1 0 R");
    // The cross-reference stream is not in its own table: fine for the reader.
    std::string file = f.finish(xref);
    // f.data becomes the finished file, so readers built from it find startxref.
    f.data = file;
    ASSERT_EQ(read_chain(file, &table), XrefStatus::ok);
  }
  // span is the buffer the value was parsed from, either the file or the decoded object stream,
  // and start and end are offsets into it.
  std::string text(const ObjectAt& at) const {
    return std::string(at.span.substr(at.value.start, at.value.end - at.value.start));
  }
};

TEST(ObjectStreams, ValuesWhereverTheyAre) {
  ObjStmFile o;
  // Objects 2 to 5 go at indices 0 to 3 of stream 10.
  o.build({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, "(text)"}, {4, "42"}, {5, "[1 2]"}});
  ObjectReader r = object_reader(o.f.data, &o.table);
  ObjectAt at;
  ASSERT_EQ(object_get(&r, 1, &at), ObjectStatus::ok);
  EXPECT_FALSE(at.compressed);
  EXPECT_EQ(o.text(at), "<< /Type /Catalog >>");
  EXPECT_EQ(at.span.data(), o.f.data.data()) << "an object in the file is read in place";
  // The objects are asked for out of their stored order; each reports generation 0, although its
  // entry's generation field holds the index, e.g. 3 for object 5.
  for (auto [number, expected] : std::vector<std::pair<int, std::string>>{
           {4, "42"}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, "(text)"}, {5, "[1 2]"}}) {
    ASSERT_EQ(object_get(&r, number, &at), ObjectStatus::ok) << number;
    EXPECT_TRUE(at.compressed);
    EXPECT_EQ(at.stream, 10);
    EXPECT_EQ(at.generation, 0u);
    EXPECT_EQ(o.text(at), expected);
  }
  EXPECT_EQ(r.streams.size(), 1u) << "the stream is decoded once";
  // Object 0 is free, 6 to 9 are type-0 rows, 9999 is past the 11 entries and -1 is no object
  // number: all are absent, not malformed.
  EXPECT_EQ(object_get(&r, 0, &at), ObjectStatus::absent);
  EXPECT_EQ(object_get(&r, 6, &at), ObjectStatus::absent) << "free";
  EXPECT_EQ(object_get(&r, 9999, &at), ObjectStatus::absent) << "past the table";
  EXPECT_EQ(object_get(&r, -1, &at), ObjectStatus::absent);
}

TEST(ObjectStreams, DecryptHookSeesTheRawData) {
  // An encrypted file's object stream is decrypted before it is inflated;
  // here the "cipher" inverts every byte.
  ObjStmFile o;
  o.build({{2, "(secret)"}});
  // +7 skips "stream\n"; the search starts after "/ObjStm", so it finds the object stream's
  // keyword, which comes before the cross-reference stream.
  size_t data_at = o.f.data.find("stream\n", o.f.data.find("/ObjStm")) + 7;
  size_t end = o.f.data.find("\nendstream", data_at);
  // Inverts only the deflated bytes and leaves the dictionary readable.
  for (size_t i = data_at; i < end; i++) o.f.data[i] = static_cast<char>(~o.f.data[i]);
  int calls = 0;
  // The hook gets the stream's number, its generation and the raw bytes; inverting them again
  // restores the zlib data before inflation, and the hook returns true on every call.
  ObjectReader r = object_reader(o.f.data, &o.table, [&](int64_t number, uint32_t generation, std::string* data) {
    EXPECT_EQ(number, 10);
    EXPECT_EQ(generation, 0u);
    for (char& c : *data) c = static_cast<char>(~c);
    return ++calls > 0;
  });
  ObjectAt at;
  ASSERT_EQ(object_get(&r, 2, &at), ObjectStatus::ok);
  EXPECT_EQ(o.text(at), "(secret)");
  // Without the hook the stream is noise; it is tried once, not once per
  // object.
  int tries = 0;
  // This hook leaves the bytes inverted while still returning true, so inflation sees noise.
  ObjectReader plain = object_reader(o.f.data, &o.table, [&](int64_t, uint32_t, std::string*) { return ++tries > 0; });
  EXPECT_EQ(object_get(&plain, 2, &at), ObjectStatus::malformed);
  EXPECT_EQ(object_get(&plain, 2, &at), ObjectStatus::malformed);
  // The failure is kept: the second request returns malformed without calling the hook again.
  EXPECT_EQ(tries, 1);
}

TEST(ObjectStreams, Refusals) {
  const std::vector<std::pair<int, std::string>> two = {{2, "<< >>"}, {3, "7"}};
  // "2 0 4 6 " names 4 where 3 is asked for; "2 0 " gives one pair for /N 2 and is refused even
  // for object 2. The extra rows put 11 at index 5 of a two-object stream, 12 in stream 11, which
  // is itself compressed, 11 in 13, which no row lists, and 11 in object 1, the catalog.
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> objects;
    std::string header;
    std::string keys;
    std::vector<Row> extra;  // entries for 11, 12, ...
    int number;
    ObjectStatus expected;
  } cases[] = {
      {"good", two, "", "", {}, 3, ObjectStatus::ok},
      {"header names another number", two, "2 0 4 6 ", "", {}, 3, ObjectStatus::malformed},
      {"header offset past the data", two, "2 0 3 900 ", "", {}, 3, ObjectStatus::malformed},
      {"header too short for /N", two, "2 0 ", "", {}, 2, ObjectStatus::malformed},
      {"header not numbers", two, "2 0 x 6 ", "", {}, 2, ObjectStatus::malformed},
      {"value is a bare word", {{2, "endobj"}}, "", "", {}, 2, ObjectStatus::malformed},
      {"index past /N", two, "", "", {{2, 10, 5}}, 11, ObjectStatus::malformed},
      {"stream is compressed itself", two, "", "", {{2, 10, 0}, {2, 11, 0}}, 12, ObjectStatus::malformed},
      {"stream is free", two, "", "", {{2, 13, 0}}, 11, ObjectStatus::malformed},
      {"stream is not an object stream", two, "", "", {{2, 1, 0}}, 11, ObjectStatus::malformed},
      {"bad predictor", two, "", "/DecodeParms << /Predictor 9 >>", {}, 2, ObjectStatus::malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObjStmFile o;
    o.build(c.objects, c.header, c.keys, c.extra);
    ObjectReader r = object_reader(o.f.data, &o.table);
    ObjectAt at;
    // Each case builds a fresh file; only object_get's status for the one number is checked.
    EXPECT_EQ(object_get(&r, c.number, &at), c.expected);
  }

  // The object stream's dictionary itself.
  const std::string data = "2 0 3 3 << >> 7";
  const std::string good = "<< /Type /ObjStm /N 2 /First 8 >>";
  struct DictCase {
    std::string dict;
    ObjectStatus expected;
  } dicts[] = {
      {good, ObjectStatus::ok},
      {"<< /Type /XRef /N 2 /First 8 >>", ObjectStatus::malformed},
      {"<< /Type /ObjStm /First 8 >>", ObjectStatus::malformed},
      {"<< /Type /ObjStm /N -1 /First 8 >>", ObjectStatus::malformed},
      {"<< /Type /ObjStm /N 2000000 /First 8 >>", ObjectStatus::malformed},
      {"<< /Type /ObjStm /N 2 /First 99 >>", ObjectStatus::malformed},
      {"<< /Type /ObjStm /N 2 >>", ObjectStatus::malformed},
  };
  for (const auto& d : dicts) {
    Value dict;
    // objstm_parse judges the dictionary from its text, its parsed value and the decoded data; a
    // negative /N, /N 2000000, a missing /N or /First and the wrong /Type are all refused.
    ASSERT_TRUE(value_read(d.dict, 0, &dict));
    ObjStm stream;
    EXPECT_EQ(objstm_parse(d.dict, dict, data, &stream), d.expected) << d.dict;
  }
}

// --- Files written by qpdf and cairo ------------------------------------------

// A value in a form that does not depend on how it was written: dictionary
// keys sorted, strings as hexadecimal, containers rebuilt.
std::string canonical(std::string_view s, const Value& v) {
  // Dictionaries are sorted by key text through a std::map, each value made canonical in turn; a
  // repeated key keeps its last value.
  std::string out;
  if (v.kind == ValueKind::dict) {
    std::map<std::string, std::string> entries;
    DictIter iter = dict_begin(s, v);
    Value key, value;
    while (dict_next(&iter, &key, &value))
      entries[std::string(s.substr(key.start, key.end - key.start))] = canonical(s, value);
    out = "<<";
    for (const auto& [k, val] : entries) out += k + " " + val + " ";
    return out + ">>";
  }
  if (v.kind == ValueKind::array) {
    out = "[";
    // Starts one byte past "[" and skips white space before each item, stopping at "]" or at the
    // value's end.
    size_t pos = v.start + 1;
    for (;;) {
      pos = skip_white(s, pos);
      if (pos >= v.end || s[pos] == ']') break;
      Value item;
      // An item that will not parse makes this array's whole form just "?".
      if (!value_read(s, pos, &item)) return "?";
      out += canonical(s, item) + " ";
      pos = item.end;
    }
    return out + "]";
  }
  // Literal and hex strings decode to bytes and come back as hex, so (A) and <41> give the same
  // text.
  if (v.kind == ValueKind::string || v.kind == ValueKind::hex) {
    std::string bytes;
    string_decode(s, v, &bytes);
    out = "<";
    hex_append(&out, bytes.data(), bytes.size());
    return out + ">";
  }
  // References are rebuilt from number and generation, so spacing does not matter; any other value
  // is its text as written.
  if (v.kind == ValueKind::ref) return std::to_string(v.number) + " " + std::to_string(v.generation) + " R";
  return std::string(s.substr(v.start, v.end - v.start));
}

// A classic file with a few pages, text strings and an information
// dictionary, for qpdf to rewrite.
std::string classic_source() {
  // Objects are numbered from 1 in order: 1 catalog, 2 pages, 3 information dictionary, whose
  // strings use escaped parentheses, an octal escape and UTF-16 hex so that canonical decodes
  // them.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >>] >> >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>",
      "<< /Title (A \\(title\\) with \\351) /Author <FEFF00E9> /Producer (hand) >>",
  };
  for (int page = 0; page < 3; page++) {
    int n = 4 + 2 * page;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(n + 1) +
                      " 0 R /Resources << /Font << /F1 10 0 R >> >> >>");
    std::string content = "BT /F1 12 Tf 20 50 Td (Page " + std::to_string(page + 1) + ") Tj ET";
    // /Length is the content's exact size; each page is 4 + 2 * page (4, 6, 8) and its content
    // follows it (5, 7, 9).
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  // Pushed tenth, so it becomes object 10, as each page's /F1 10 0 R expects.
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // One section from 0 through the last object, with object 0 free at generation 65535.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // Each entry is 20 bytes: a ten-digit offset, a space, generation 00000, a space, "n", a space
    // and a newline.
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

TEST(QpdfFiles, EveryObjectAsQpdfReadsIt) {
  // qpdf both writes and checks the cases, so without it the whole test is skipped.
  if (test_support::program_path("qpdf").empty()) GTEST_SKIP() << "qpdf is not installed";
  test_support::TempDir dir;
  const std::string source = dir.file("classic.pdf");
  ASSERT_TRUE(test_support::write_file(source, classic_source()));
  // The writer's command line; cairo (pdftocairo -pdf) writes a classic
  // table in Debian 12 and is read all the same.
  struct Case {
    const char* name;
    std::vector<std::string> command;
    // The fewest compressed entries qpdf must list for the case.
    size_t min_compressed;
  } cases[] = {
      {"object streams", {"qpdf", "--object-streams=generate"}, 4},
      {"object streams, version 1.7", {"qpdf", "--object-streams=generate", "--force-version=1.7"}, 4},
      {"object streams, uncompressed", {"qpdf", "--object-streams=generate", "--compress-streams=n"}, 4},
      {"linearized: two streams joined by /Prev", {"qpdf", "--object-streams=generate", "--linearize"}, 3},
      {"cairo", {"pdftocairo", "-pdf"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing writer skips only its own case.
    if (test_support::program_path(c.command[0]).empty()) continue;
    // Every case writes the same out.pdf, replacing the previous case's file.
    const std::string path = dir.file("out.pdf");
    std::vector<std::string> args = c.command;
    args.insert(args.end(), {source, path});
    ASSERT_EQ(test_support::run(args), 0);
    const std::string file = test_support::read_file(path);
    XrefTable t;
    ASSERT_EQ(read_chain(file, &t), XrefStatus::ok);

    // The table as qpdf shows it: "N/G: uncompressed; offset = X" and
    // "N/G: compressed; stream = S, index = I".
    std::string shown;
    ASSERT_EQ(test_support::run({"qpdf", "--show-xref", path}, &shown), 0);
    // listed counts both kinds of line; compressed counts only the second kind.
    size_t compressed = 0, listed = 0;
    for (size_t pos = 0; pos < shown.size();) {
      size_t eol = shown.find('\n', pos);
      std::string line = shown.substr(pos, eol - pos);
      // A last line without a newline is taken whole, since eol is npos and substr keeps the rest.
      pos = eol == std::string::npos ? shown.size() : eol + 1;
      unsigned long long n = 0, g = 0, a = 0, b = 0;
      if (sscanf(line.c_str(), "%llu/%llu: uncompressed; offset = %llu", &n, &g, &a) == 3) {
        ASSERT_LT(n, t.entries.size());
        EXPECT_EQ(t.entries[n].kind, EntryKind::in_use) << line;
        EXPECT_EQ(t.entries[n].offset, a) << line;
        listed++;
      } else if (sscanf(line.c_str(), "%llu/%llu: compressed; stream = %llu, index = %llu", &n, &g, &a, &b) == 4) {
        ASSERT_LT(n, t.entries.size());
        EXPECT_EQ(t.entries[n].kind, EntryKind::compressed) << line;
        EXPECT_EQ(t.entries[n].offset, a) << line;
        EXPECT_EQ(t.entries[n].generation, b) << line;
        compressed++;
        listed++;
      }
    }
    EXPECT_GE(compressed, c.min_compressed);

    // Every object's value against qpdf's.
    ObjectReader r = object_reader(file, &t);
    size_t compared = 0;
    // Object 0 is skipped; every other number the reader finds must also parse as qpdf shows it.
    for (size_t n = 1; n < t.entries.size(); n++) {
      ObjectAt at;
      ObjectStatus st = object_get(&r, static_cast<int64_t>(n), &at);
      if (st == ObjectStatus::absent) continue;
      ASSERT_EQ(st, ObjectStatus::ok) << n;
      test_support::RunResult shown_object =
          test_support::run_program({"qpdf", "--show-object=" + std::to_string(n), path});
      ASSERT_EQ(shown_object.exit_code, 0);
      // A stream is shown as "Object is stream.  Dictionary:" and its dictionary.
      std::string qpdf_text = shown_object.out;
      // Drops the first line so that only the stream's dictionary remains to compare with the
      // reader's value.
      if (qpdf_text.rfind("Object is stream", 0) == 0) qpdf_text.erase(0, qpdf_text.find('\n') + 1);
      Value theirs;
      ASSERT_TRUE(value_read(qpdf_text, 0, &theirs)) << qpdf_text;
      // Both texts go through canonical, so the writer's key order, string notation and spacing do
      // not matter.
      EXPECT_EQ(canonical(at.span, at.value), canonical(qpdf_text, theirs)) << n;
      compared++;
    }
    // The reader must find exactly as many objects as qpdf lists, whether uncompressed or
    // compressed.
    EXPECT_EQ(compared, listed);
  }
}

}  // namespace

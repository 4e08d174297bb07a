/*
 * Parses the first image directory of a classic TIFF and, for one-bit upright strip pages, hands
 * the rows to the PageRows callbacks. tiff_directory_read checks everything it can before any row
 * is produced and records the strip offsets, coding and bit sense in a TiffDirectory.
 * tiff_rows_read then reads the strips in order, either decoding fax data through fax_runs_decode
 * into FaxRows or passing uncompressed rows on after bit reversal and normalization. Both answer
 * kDone, kFailed with error set, or kHandOver for files left to the libtiff module.
 */
#include "tools/kernel/tiff_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/input/fax_runs.h"

namespace {

// Reads exactly size bytes at offset; false on a short read or an error.
bool read_at(int fd, uint64_t offset, uint8_t* out, size_t size) {
    // pread may return fewer bytes than asked, so the loop continues at the advanced offset; 0
    // (end of file) or an error ends it with false.
    while (size > 0) {
        const ssize_t n = pread(fd, out, size, off_t(offset));
        if (n <= 0) return false;
        out += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

struct ByteOrder {
    bool big = false;
    // Values are put together from single bytes, so the host's own byte order never matters; II
    // selects little-endian and MM big-endian.
    uint16_t u16(const uint8_t* p) const { return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
    uint32_t u32(const uint8_t* p) const {
        return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                   : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

enum TiffType : uint16_t { kByte = 1, kShort = 3, kLong = 4, kRational = 5 };

// Bytes of one value of a field type; 0 for types this reader does not know.
unsigned type_size(uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 0;
    }
}

// One directory entry with its values in memory (read from the file when they
// do not fit in the entry).
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> values;
};

// The n-th value of a BYTE, SHORT or LONG entry.
uint32_t entry_uint(const Entry& e, const ByteOrder& order, uint32_t n) {
    // The caller keeps n below count and the type among BYTE, SHORT and LONG; values are read in
    // the file's byte order from the copied value bytes.
    if (e.type == kShort) return order.u16(e.values.data() + 2 * size_t(n));
    if (e.type == kLong) return order.u32(e.values.data() + 4 * size_t(n));
    return e.values[n];
}

bool is_uint(const Entry& e) { return e.type == kByte || e.type == kShort || e.type == kLong; }

// The single unsigned value of an entry; false when it has another form.
bool entry_single(const Entry* e, const ByteOrder& order, uint32_t& value) {
    if (!e) return true;  // absent: the default stays
    // A list, or any type other than BYTE, SHORT or LONG, for a single-valued tag makes the caller
    // hand the file over.
    if (!is_uint(*e) || e->count != 1) return false;
    value = entry_uint(*e, order, 0);
    return true;
}

// A resolution as libtiff gives it (a float), 0 when absent or not positive.
bool entry_resolution(const Entry* e, const ByteOrder& order, float& value) {
    value = 0;
    if (!e) return true;
    if (e->type != kRational || e->count != 1) return false;
    // A rational is two LONGs, numerator then denominator; e.g. 300/1 gives 300, and a zero
    // denominator hands the file over.
    const uint32_t num = order.u32(e->values.data()), den = order.u32(e->values.data() + 4);
    if (den == 0) return false;
    value = float(double(num) / double(den));
    return true;
}

// Bits of each byte reversed (fill order 2 in uncompressed strips).
uint8_t bits_reversed(uint8_t b) {
    // Swaps the nibbles, then bit pairs, then single bits: 0x01 becomes 0x80, and 0xC0 becomes
    // 0x03.
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Brings a row to 1 = black and clears the bits past the width.
void row_normalize(uint8_t* row, size_t stride, uint32_t width, bool invert) {
    if (invert)
        for (size_t i = 0; i < stride; ++i) row[i] = uint8_t(~row[i]);
    if (width % 8) row[stride - 1] &= uint8_t(0xFF << (8 - width % 8));
}

// Sets bits [x, x + n) of a packed row.
void bits_set(uint8_t* row, uint32_t x, uint32_t n) {
    // Sets single bits up to a byte boundary, then whole bytes with memset, then the leftover high
    // bits; e.g. x 5 and n 13 set 3 single bits, one full byte, then 2 bits with mask 0xC0.
    while (n > 0 && x % 8) {
        row[x / 8] |= uint8_t(0x80 >> (x % 8));
        ++x;
        --n;
    }
    if (n >= 8) {
        std::memset(row + x / 8, 0xFF, n / 8);
        x += n / 8 * 8;
        n %= 8;
    }
    if (n) row[x / 8] |= uint8_t(0xFF00 >> n);
}

// The state that fax_row_take shares across strips: the row buffer, the next page row number, and
// whether the caller stopped the reading rather than the data failing.
struct FaxRows {
    const TiffDirectory* dir;
    const PageRows* rows;
    std::vector<uint8_t> line;
    uint32_t y = 0;
    bool stopped = false;
};

// A decoded row's runs (white, black, white, ... adding up to the width)
// made into the packed row: black runs are stored 1 bits, as in min-is-white.
bool fax_row_take(const uint32_t* runs, size_t count, void* context) {
    FaxRows& f = *static_cast<FaxRows*>(context);
    uint8_t* row = f.line.data();
    std::memset(row, 0, f.line.size());
    uint32_t x = 0;
    for (size_t i = 0; i < count; ++i) {
        // Odd-indexed runs are black and set bits; x advances by every run, white or black.
        if (i % 2) bits_set(row, x, runs[i]);
        x += runs[i];
    }
    // The runs were stored as min-is-white; a min-is-black page is then inverted in the same way
    // as an uncompressed one.
    row_normalize(row, f.line.size(), f.dir->size.width, f.dir->zero_is_black);
    // A false from the caller is remembered, so that tiff_rows_read reports a stop instead of
    // handing damaged-looking data over.
    if (!f.rows->row(row, f.y++, f.rows->context)) {
        f.stopped = true;
        return false;
    }
    return true;
}

}  // namespace

TiffRead tiff_directory_read(int fd, uint64_t file_size, const std::string& path, TiffDirectory& dir,
                             std::string& error) {
    auto fail = [&](const std::string& what) {
        error = what;
        return TiffRead::kFailed;
    };
    uint8_t header[8];
    // A file that is too short or lacks a TIFF byte-order mark fails outright; the module is not
    // tried.
    if (file_size < sizeof header || !read_at(fd, 0, header, sizeof header))
        return fail("cannot open TIFF file " + path + " (not a TIFF file)");
    ByteOrder order;
    if (header[0] == 'I' && header[1] == 'I')
        order.big = false;
    else if (header[0] == 'M' && header[1] == 'M')
        order.big = true;
    else
        return fail("cannot open TIFF file " + path + " (not a TIFF file)");
    if (order.u16(header + 2) != 42) return TiffRead::kHandOver;  // BigTIFF, or damaged

    // The directory: a count, 12 bytes an entry, the next directory's offset.
    const uint64_t ifd = order.u32(header + 4);
    uint8_t count_bytes[2];
    // An offset inside the header or past the end hands the file over instead of failing.
    if (ifd < 8 || ifd + 2 > file_size || !read_at(fd, ifd, count_bytes, 2)) return TiffRead::kHandOver;
    const unsigned entries = order.u16(count_bytes);
    // Each entry takes 12 bytes after the 2-byte count; e.g. 15 entries need 2 + 180 = 182 bytes
    // from ifd.
    if (entries == 0 || ifd + 2 + 12 * uint64_t(entries) > file_size) return TiffRead::kHandOver;
    std::vector<uint8_t> table(12 * size_t(entries));
    if (!read_at(fd, ifd + 2, table.data(), table.size())) return TiffRead::kHandOver;

    // The entries this reader uses; any other tag is ignored, as libtiff does.
    enum Slot {
        kWidth,
        kLength,
        kBits,
        kCompression,
        kPhotometric,
        kFillOrder,
        kOffsets,
        kOrientation,
        kSamples,
        kRowsPerStrip,
        kByteCounts,
        kXRes,
        kYRes,
        kPlanar,
        kT4,
        kT6,
        kResUnit,
        kSlots
    };
    struct Known {
        uint16_t tag;
        Slot slot;
    };
    static constexpr Known kKnown[] = {
        {256, kWidth},      {257, kLength},  {258, kBits},        {259, kCompression}, {262, kPhotometric},
        {266, kFillOrder},  {273, kOffsets}, {274, kOrientation}, {277, kSamples},     {278, kRowsPerStrip},
        {279, kByteCounts}, {282, kXRes},    {283, kYRes},        {284, kPlanar},      {292, kT4},
        {293, kT6},         {296, kResUnit},
    };
    // found is indexed by Slot; present marks the slots filled so far, so a repeated tag can be
    // caught.
    Entry found[kSlots];
    bool present[kSlots] = {};
    for (unsigned i = 0; i < entries; ++i) {
        const uint8_t* p = table.data() + 12 * size_t(i);
        const uint16_t tag = order.u16(p);
        // Tiles, sub-sampled or extra samples and other sample formats are
        // the module's.
        if (tag == 322 || tag == 323 || tag == 324 || tag == 325 || tag == 338 || tag == 339 || tag == 330)
            return TiffRead::kHandOver;
        const Known* known =
            std::find_if(std::begin(kKnown), std::end(kKnown), [&](const Known& k) { return k.tag == tag; });
        if (known == std::end(kKnown)) continue;
        if (present[known->slot]) return TiffRead::kHandOver;  // a tag twice
        Entry& e = found[known->slot];
        e.tag = tag;
        e.type = order.u16(p + 2);
        e.count = order.u32(p + 4);
        const unsigned unit = type_size(e.type);
        // A zero count or a type this reader does not know hands the file over.
        if (unit == 0 || e.count == 0) return TiffRead::kHandOver;
        const uint64_t bytes = uint64_t(e.count) * unit;
        // Checked against the file size before resize, so a huge count cannot allocate more than
        // the file could hold.
        if (bytes > file_size) return TiffRead::kHandOver;
        e.values.resize(size_t(bytes));
        // Values of 4 bytes or less sit in the entry itself; larger ones lie at the offset stored
        // there.
        if (bytes <= 4) {
            std::memcpy(e.values.data(), p + 8, size_t(bytes));
        } else {
            const uint64_t at = order.u32(p + 8);
            if (at + bytes > file_size || !read_at(fd, at, e.values.data(), size_t(bytes))) return TiffRead::kHandOver;
        }
        present[known->slot] = true;
    }
    auto get = [&](Slot s) -> const Entry* { return present[s] ? &found[s] : nullptr; };

    // Defaults for absent tags: one bit and one sample, no compression, photometric 0, fill order
    // 1, upright, a single strip (rows_per_strip is later cut to the height), planar 1, and unit
    // 2, which is read as per inch.
    uint32_t width = 0, height = 0, bits = 1, samples = 1, compression = 1, photometric = 0, fill_order = 1,
             orientation = 1, rows_per_strip = UINT32_MAX, planar = 1, t4 = 0, t6 = 0, unit = 2;
    if (!entry_single(get(kWidth), order, width) || !entry_single(get(kLength), order, height) ||
        !entry_single(get(kSamples), order, samples) || !entry_single(get(kCompression), order, compression) ||
        !entry_single(get(kPhotometric), order, photometric) || !entry_single(get(kFillOrder), order, fill_order) ||
        !entry_single(get(kOrientation), order, orientation) ||
        !entry_single(get(kRowsPerStrip), order, rows_per_strip) || !entry_single(get(kPlanar), order, planar) ||
        !entry_single(get(kT4), order, t4) || !entry_single(get(kT6), order, t6) ||
        !entry_single(get(kResUnit), order, unit))
        return TiffRead::kHandOver;
    // Bits per sample may be given once for each sample.
    if (const Entry* e = get(kBits)) {
        if (!is_uint(*e)) return TiffRead::kHandOver;
        // Only the first value is read; since samples must be 1, a list given once for each sample
        // still has to start with 1.
        bits = entry_uint(*e, order, 0);
    }
    // A missing size or a non-bilevel page fails outright instead of being handed over, as the
    // module's own reader refuses the same cases.
    if (width == 0 || height == 0) return fail("TIFF file has no image size: " + path);
    if (bits != 1 || samples != 1)
        return fail("not a bilevel image (" + std::to_string(bits) + " bits, " + std::to_string(samples) +
                    " samples per pixel): " + path);
    // Min-is-white (also when the tag is missing: a fax page) or min-is-black;
    // a palette and anything else are the module's.
    if (photometric > 1 || (fill_order != 1 && fill_order != 2) || orientation != 1 || planar != 1 ||
        rows_per_strip == 0)
        return TiffRead::kHandOver;
    switch (compression) {
        case 1:
            dir.coding = TiffCoding::kNone;
            break;
        case 2:
            dir.coding = TiffCoding::kModifiedHuffman;
            break;
        case 3:
            // Only the 2-D bit and fill bits; uncompressed mode is the module's.
            if (t4 & ~uint32_t(5)) return TiffRead::kHandOver;
            dir.coding = TiffCoding::kGroup3;
            break;
        case 4:
            if (t6 != 0) return TiffRead::kHandOver;
            dir.coding = TiffCoding::kGroup4;
            break;
        default:
            return TiffRead::kHandOver;
    }
    const size_t stride = row_bytes(width);
    // Division again keeps the size check from overflowing; the limit is the same as the module's.
    if (stride > kMaxPageBytes / height)
        return fail("image too large (" + std::to_string(width) + " x " + std::to_string(height) + "): " + path);

    float xres = 0, yres = 0;
    if (!entry_resolution(get(kXRes), order, xres) || !entry_resolution(get(kYRes), order, yres))
        return TiffRead::kHandOver;
    auto dpi = [&](float value) -> double {
        if (!(value > 0)) return 0;
        // Unit 3 is centimetres and is converted to inches; unit 1 gives no absolute size; any
        // other unit is taken as per inch.
        if (unit == 3) return value * 2.54;
        if (unit == 1) return 0;
        return value;
    };

    // Strips: as many offsets and byte counts as the rows need, each inside
    // the file.
    const Entry* offsets = get(kOffsets);
    const Entry* counts = get(kByteCounts);
    // Both strip tags are required, and as SHORT or LONG lists only; anything else is the
    // module's.
    if (!offsets || !counts || !is_uint(*offsets) || !is_uint(*counts) || offsets->type == kByte ||
        counts->type == kByte)
        return TiffRead::kHandOver;
    dir.rows_per_strip = std::min(rows_per_strip, height);
    // Rounds up: e.g. height 2200 with 256 rows a strip gives 2199 / 256 + 1 = 9 strips, the last
    // holding 152 rows.
    const uint32_t strips = (height - 1) / dir.rows_per_strip + 1;
    if (offsets->count != strips || counts->count != strips) return TiffRead::kHandOver;
    dir.strips.resize(strips);
    for (uint32_t s = 0; s < strips; ++s) {
        TiffStrip& strip = dir.strips[s];
        strip.offset = entry_uint(*offsets, order, s);
        strip.size = entry_uint(*counts, order, s);
        // Written as size > file_size - offset so that the sum cannot overflow.
        if (strip.size == 0 || strip.offset > file_size || strip.size > file_size - strip.offset)
            return TiffRead::kHandOver;
        if (dir.coding == TiffCoding::kNone) {
            const uint32_t rows = std::min(dir.rows_per_strip, height - s * dir.rows_per_strip);
            // An uncompressed strip must hold all its rows in full; a compressed strip's size can
            // only be judged by decoding it.
            if (strip.size < uint64_t(rows) * stride) return TiffRead::kHandOver;
        }
    }

    dir.size = PageSize{width, height, dpi(xres), dpi(yres)};
    dir.two_dimensional = (t4 & 1) != 0;
    dir.lsb_first = fill_order == 2;
    // Photometric 1 is min-is-black: stored 0 is black, so the rows are inverted.
    dir.zero_is_black = photometric == 1;
    return TiffRead::kDone;
}

// Start is called before any strip is read, so a later hand-over means the caller has already seen
// the size and perhaps some rows, and the module starts the page again.
TiffRead tiff_rows_read(int fd, const TiffDirectory& dir, const std::string& path, const PageRows& rows,
                        std::string& error) {
    const uint32_t height = dir.size.height;
    const size_t stride = row_bytes(dir.size.width);
    auto stopped = [&] {
        error = "cannot code the page " + path;
        return TiffRead::kFailed;
    };
    if (!rows.start(&dir.size, rows.context)) return stopped();

    FaxRunsSpec spec;
    spec.width = dir.size.width;
    spec.lsb_first = dir.lsb_first;
    spec.two_dimensional = dir.two_dimensional;
    spec.coding = dir.coding == TiffCoding::kGroup4   ? FaxCoding::kGroup4
                  : dir.coding == TiffCoding::kGroup3 ? FaxCoding::kGroup3
                                                      : FaxCoding::kModifiedHuffman;
    // The same decoder and FaxRows are passed to every strip's decode call, and fax.y keeps
    // counting across strips, so rows carry page row numbers.
    FaxRunsDecoder decoder;
    FaxRows fax{&dir, &rows, std::vector<uint8_t>(stride), 0, false};

    std::vector<uint8_t> data;
    for (size_t s = 0; s < dir.strips.size(); ++s) {
        const TiffStrip& strip = dir.strips[s];
        const uint32_t first = uint32_t(s) * dir.rows_per_strip;
        const uint32_t count = std::min(dir.rows_per_strip, height - first);
        // An uncompressed strip is read only as far as its rows go.
        const uint64_t size = dir.coding == TiffCoding::kNone ? uint64_t(count) * stride : strip.size;
        data.resize(size_t(size));
        if (!read_at(fd, strip.offset, data.data(), data.size())) {
            error = "cannot read the image data of " + path;
            return TiffRead::kFailed;
        }
        if (dir.coding != TiffCoding::kNone) {
            if (!fax_runs_decode(&decoder, spec, data.data(), data.size(), count, fax_row_take, &fax))
                return fax.stopped ? stopped() : TiffRead::kHandOver;
            continue;
        }
        for (uint32_t r = 0; r < count; ++r) {
            uint8_t* row = data.data() + size_t(r) * stride;
            // Fill order 2 keeps the leftmost pixel in the low bit, so each byte is reversed
            // before normalizing.
            if (dir.lsb_first)
                for (size_t i = 0; i < stride; ++i) row[i] = bits_reversed(row[i]);
            row_normalize(row, stride, dir.size.width, dir.zero_is_black);
            if (!rows.row(row, first + r, rows.context)) return stopped();
        }
    }
    // A fax page that decoded a different number of rows than its height is handed over, even
    // though every strip decoded.
    if (dir.coding != TiffCoding::kNone && fax.y != height) return TiffRead::kHandOver;
    return TiffRead::kDone;
}

// kernel's own TIFF reader against libtiff: the pages it reads itself must
// give libtiff's pixels and resolution; the pages it does not know must be
// handed over; damaged files must be refused or handed over, never trusted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools_kernel/tiff_fixtures.h"
#include "tools/kernel/tiff_reader.h"

namespace {

using namespace kernel_fixture;

// Both results start as kFailed, so a file that cannot be opened reports failure at both stages.
// rows is only changed when the directory was read with kDone.
struct Read {
    TiffRead directory = TiffRead::kFailed;
    TiffRead rows = TiffRead::kFailed;
    TiffDirectory dir;
    Pixels pixels;
    std::string error;
};

// Allocates one byte per pixel for the page size reported before the rows arrive, and always
// returns true.
bool take_start(const PageSize* size, void* context) {
    Pixels& p = *static_cast<Pixels*>(context);
    p = Pixels{size->width, size->height, std::vector<uint8_t>(size_t(size->width) * size->height)};
    return true;
}

// Unpacks one packed row, most significant bit first, into bytes of 0 and 1. A row index at or
// past the height is answered with false.
bool take_row(const uint8_t* row, uint32_t y, void* context) {
    Pixels& p = *static_cast<Pixels*>(context);
    if (y >= p.height) return false;
    for (uint32_t x = 0; x < p.width; ++x) p.black[size_t(y) * p.width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
    // Bits past the width must be clear: the coder reads them as white.
    if (p.width % 8) {
        // Example: for a width of 61, 61 % 8 = 5, so byte 7 is checked with the mask 0xFF >> 5 =
        // 0x07. This covers the three bits for x = 61 to 63.
        EXPECT_EQ(row[p.width / 8] & (0xFF >> (p.width % 8)), 0) << "row " << y;
    }
    return true;
}

// Reads the directory and, only on kDone, the rows. Each strip is first checked to end within the
// file, so any directory the reader accepts is tested for staying inside the file's bytes.
Read reader_read(const fs::path& path) {
    Read r;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return r;
    struct stat st;
    fstat(fd, &st);
    r.directory = tiff_directory_read(fd, uint64_t(st.st_size), path.string(), r.dir, r.error);
    if (r.directory == TiffRead::kDone) {
        for (const TiffStrip& s : r.dir.strips) EXPECT_LE(s.offset + s.size, uint64_t(st.st_size));
        const PageRows rows{take_start, take_row, &r.pixels};
        r.rows = tiff_rows_read(fd, r.dir, path.string(), rows, r.error);
    }
    close(fd);
    return r;
}

// The resolution in dots per inch as libtiff gives it.
double libtiff_dpi(const fs::path& path, ttag_t tag) {
    // An absent resolution leaves value at 0. The unit defaults to inch; centimetre values are
    // multiplied by 2.54 (100 per cm gives 254 dpi), and RESUNIT_NONE gives 0.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    float value = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif, tag, &value);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFClose(tif);
    return unit == RESUNIT_CENTIMETER ? value * 2.54 : unit == RESUNIT_NONE ? 0 : value;
}

// A classic TIFF assembled field by field, for layouts libtiff does not write
// (SHORT strip offsets) and for damage.
struct TiffBytes {
    // Selects "MM" big-endian byte order instead of "II" little-endian for the header and every
    // value.
    bool big = false;
    struct Field {
        uint16_t tag, type;
        uint32_t count;
        std::string value;  // the value bytes, or 4 bytes of offset when `at` is set
    };
    std::vector<Field> fields;
    std::string data;  // placed right after the 8-byte header

    // Low 16 bits in the chosen byte order. For example, 0x0102 becomes 01 02 when big and 02 01
    // otherwise.
    std::string u16(uint32_t v) const {
        return big ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
    }
    std::string u32(uint32_t v) const { return big ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16); }
    void add(uint16_t tag, uint16_t type, uint32_t value) {
        // A SHORT (type 3) value is left-justified in the 4-byte value slot and padded with two
        // zero bytes; every other type fills the slot as 32 bits.
        fields.push_back({tag, type, 1, type == 3 ? u16(value) + std::string(2, '\0') : u32(value)});
    }
    // A field whose values are elsewhere: count values at offset.
    void add_at(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
        fields.push_back({tag, type, count, u32(offset)});
    }
    // The directory follows the 8-byte header and the data directly.
    uint32_t ifd_offset() const { return uint32_t(8 + data.size()); }
    // A nonzero ifd replaces the real directory offset, so damage cases can point the header
    // anywhere. Entries are written in the order they were added, each 12 bytes, followed by a
    // zero next-directory offset.
    std::string bytes(uint32_t ifd = 0) const {
        std::string t = big ? "MM" : "II";
        t += u16(42) + u32(ifd ? ifd : ifd_offset()) + data + u16(uint32_t(fields.size()));
        for (const Field& f : fields) t += u16(f.tag) + u16(f.type) + u32(f.count) + f.value;
        return t + u32(0);
    }
};

// A 16 x 4 uncompressed page in four strips of one row, its offsets and
// counts stored as SHORT values (allowed, but never written by libtiff);
// the last strip is given last_count bytes.
TiffBytes short_strip_page(bool big, uint32_t last_count = 2) {
    TiffBytes t;
    t.big = big;
    // The rows, then the SHORT offset and count arrays.
    t.data = std::string("\xF0\x0F\x81\x18\x00\xFF\xAA\x55", 8);
    // The data starts at offset 8 after the header, so the offset array begins at 16, after the 8
    // row bytes, and the count array begins at 24.
    const uint32_t offsets_at = 8 + 8, counts_at = offsets_at + 8;
    // Each strip offset points at its own row: 8, 10, 12 and 14.
    t.data += t.u16(8) + t.u16(10) + t.u16(12) + t.u16(14);
    // Two bytes make a full 16-pixel row. A last_count of 1 leaves the last strip short.
    t.data += t.u16(2) + t.u16(2) + t.u16(2) + t.u16(last_count);
    t.add(256, 3, 16);
    t.add(257, 3, 4);
    t.add(258, 3, 1);
    t.add(259, 3, 1);
    t.add(262, 3, 0);
    // Four SHORT strip offsets held at offsets_at, then one row per strip and four SHORT byte
    // counts at counts_at.
    t.add_at(273, 3, 4, offsets_at);
    t.add(278, 3, 1);
    t.add_at(279, 3, 4, counts_at);
    return t;
}

class TiffReaderTest : public ::testing::Test {
 protected:
    void SetUp() override { temp_ = std::make_unique<test_support::TempDir>("kernel_reader_test"); }
    fs::path path(const std::string& name) const { return temp_->path() / name; }
    std::unique_ptr<test_support::TempDir> temp_;
};

}  // namespace

// Each layout is written through libtiff and confirmed by libtiff before the reader's pixels and
// resolutions are compared with libtiff's, so a mismatch can only be blamed on the reader.
TEST_F(TiffReaderTest, CommonPagesReadLikeLibtiff) {
    struct Case {
        std::string name;
        Pixels pixels;
        TiffLayout layout;
    };
    TiffLayout g4;
    TiffLayout g4_big = g4;
    // In libtiff's open mode, "b" writes the file big-endian.
    g4_big.mode = "wb";
    TiffLayout g4_one_strip = g4;
    g4_one_strip.rows_per_strip = 1u << 20;
    TiffLayout g4_lsb{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false, FILLORDER_LSB2MSB};
    TiffLayout g4_min_is_black{PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4};
    TiffLayout g3_1d{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3};
    g3_1d.mode = "wb";
    TiffLayout g3_2d{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3};
    g3_2d.group3_options = GROUP3OPT_2DENCODING;
    TiffLayout g3_2d_fill_lsb{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, false, FILLORDER_LSB2MSB};
    g3_2d_fill_lsb.group3_options = GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS;
    TiffLayout mh{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTRLE};
    TiffLayout none{PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE};
    none.resolution_unit = RESUNIT_CENTIMETER;
    TiffLayout none_big_lsb{PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, false, FILLORDER_LSB2MSB};
    none_big_lsb.mode = "wb";
    TiffLayout none_min_is_black_rows{PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE};
    none_min_is_black_rows.rows_per_strip = 1;
    none_min_is_black_rows.resolution_unit = RESUNIT_NONE;
    TiffLayout g4_upright = g4;
    g4_upright.orientation = ORIENTATION_TOPLEFT;
    const std::vector<Case> cases = {
        {"g4", text_like(601, 150), g4},
        {"g4_big_endian", noise(333, 100, 0.3, 1), g4_big},
        {"g4_one_strip", text_like(1000, 90), g4_one_strip},
        {"g4_lsb_first", text_like(333, 100), g4_lsb},
        {"g4_min_is_black", noise(75, 70, 0.3, 2), g4_min_is_black},
        {"g4_upright", noise(9, 9, 0.5, 3), g4_upright},
        {"g3_1d_big_endian", text_like(500, 90), g3_1d},
        {"g3_2d", text_like(499, 91), g3_2d},
        {"g3_2d_fill_bits_lsb_first", text_like(301, 130), g3_2d_fill_lsb},
        {"modified_huffman", noise(123, 80, 0.2, 4), mh},
        {"none_cm", noise(61, 19, 0.5, 5), none},
        {"none_big_endian_lsb_first", noise(70, 33, 0.5, 6), none_big_lsb},
        {"none_min_is_black_strip_per_row", noise(17, 40, 0.5, 7), none_min_is_black_rows},
    };
    auto check = [&](const fs::path& tif) {
        const Read r = reader_read(tif);
        ASSERT_EQ(r.directory, TiffRead::kDone) << r.error;
        ASSERT_EQ(r.rows, TiffRead::kDone) << r.error;
        EXPECT_EQ(r.pixels, libtiff_pixels(tif));
        EXPECT_EQ(r.dir.size.xres, libtiff_dpi(tif, TIFFTAG_XRESOLUTION));
        // The resolutions are compared exactly, so any difference in unit conversion fails.
        EXPECT_EQ(r.dir.size.yres, libtiff_dpi(tif, TIFFTAG_YRESOLUTION));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tif = path(c.name + ".tif");
        write_tiff(tif, c.pixels, c.layout);
        ASSERT_EQ(libtiff_pixels(tif), c.pixels) << "fixture written wrongly";
        check(tif);
    }
    // Pages made by other writers.
    std::string log;
    ASSERT_EQ(test_support::run({"convert", "-size", "300x120", "xc:white", "-fill", "black", "-draw",
                                 "circle 150,60 150,110", "-monochrome", "-density", "300", "-units",
                                 "PixelsPerCentimeter", "-compress", "group4", path("magick.tif").string()},
                                &log),
              0)
        << log;
    // tiffcp recodes the ImageMagick page as two-dimensional Group 3 with fill bits, seven rows
    // per strip, in big-endian byte order.
    ASSERT_EQ(test_support::run({"tiffcp", "-c", "g3:2d:fill", "-r", "7", "-B", path("magick.tif").string(),
                                 path("tiffcp.tif").string()},
                                &log),
              0)
        << log;
    for (const char* name : {"magick.tif", "tiffcp.tif"}) {
        SCOPED_TRACE(name);
        check(path(name));
    }
    // The hand-built SHORT-offset page is read in both byte orders.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "short strip offsets, big-endian" : "short strip offsets");
        test_support::write_file(path("short.tif").string(), short_strip_page(big).bytes());
        check(path("short.tif"));
    }
}

// Each of these layouts must be declined at the directory stage with kHandOver, so no rows are
// read for them. "w8" makes libtiff write BigTIFF.
TEST_F(TiffReaderTest, OtherPagesAreHandedOver) {
    struct Case {
        std::string name;
        TiffLayout layout;
    };
    TiffLayout tiled{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, true};
    TiffLayout lzw{PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW};
    TiffLayout palette{PHOTOMETRIC_PALETTE, COMPRESSION_NONE};
    TiffLayout turned;
    turned.orientation = ORIENTATION_RIGHTTOP;
    TiffLayout bigtiff;
    bigtiff.mode = "w8";
    TiffLayout g3_uncompressed_mode{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3};
    g3_uncompressed_mode.group3_options = GROUP3OPT_UNCOMPRESSED;
    const std::vector<Case> cases = {
        {"tiled", tiled},   {"lzw", lzw},         {"palette", palette},
        {"turned", turned}, {"bigtiff", bigtiff}, {"g3_uncompressed_mode", g3_uncompressed_mode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tif = path(c.name + ".tif");
        write_tiff(tif, noise(64, 32, 0.3, 8), c.layout);
        const Read r = reader_read(tif);
        EXPECT_EQ(r.directory, TiffRead::kHandOver) << r.error;
    }
}

// Damaged directories: the reader refuses them (with the message the user
// sees) or hands them to libtiff, which has its own ways with damage; it
// never trusts an offset or count past the end of the file.
TEST_F(TiffReaderTest, DamagedFilesAreRefusedOrHandedOver) {
    struct Case {
        std::string name;
        std::string bytes;
        TiffRead expected;
        std::string message;  // part of the error, for a refusal
    };
    // Starts from the valid little-endian SHORT-offset page and applies one piece of damage to its
    // fields.
    auto page = [](std::function<void(TiffBytes&)> damage) {
        TiffBytes t = short_strip_page(false);
        damage(t);
        return t;
    };
    // Replaces the field with that tag in place, keeping the order of the entries. SHORT values
    // get the same two-byte padding that add uses.
    auto set = [](TiffBytes& t, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        for (auto& f : t.fields)
            if (f.tag == tag) f = {tag, type, count, type == 3 ? t.u16(value) + t.u16(0) : t.u32(value)};
    };
    // The hand-over cases put offsets, counts or the directory outside the 32-byte page, or give
    // more strips than the rows need. The refusal cases carry a message to look for.
    const std::vector<Case> cases = {
        {"strip_past_the_end", page([&](TiffBytes& t) {
                                   set(t, 273, 4, 1, 100000);
                                   set(t, 279, 4, 1, 8);
                                   set(t, 278, 3, 1, 4);
                               }).bytes(),
         TiffRead::kHandOver, ""},
        {"strip_count_past_the_end", page([&](TiffBytes& t) {
                                         set(t, 273, 4, 1, 8);
                                         set(t, 279, 4, 1, 0xFFFFFFF0);
                                         set(t, 278, 3, 1, 4);
                                     }).bytes(),
         TiffRead::kHandOver, ""},
        {"huge_value_count", page([&](TiffBytes& t) { set(t, 273, 4, 0x40000000, 8); }).bytes(), TiffRead::kHandOver,
         ""},
        {"values_past_the_end", page([&](TiffBytes& t) {
                                    // Three SHORT counts are six bytes, too many for the value
                                    // slot, so 0xFFFFFFFE is read as an offset far past the end.
                                    t.fields.back() = {279, 3, 3, t.u32(0xFFFFFFFE)};
                                }).bytes(),
         TiffRead::kHandOver, ""},
        {"more_strips_than_rows_need", page([&](TiffBytes& t) { set(t, 278, 3, 1, 2); }).bytes(), TiffRead::kHandOver,
         ""},
        {"uncompressed_strip_too_short", short_strip_page(false, 1).bytes(), TiffRead::kHandOver, ""},
        {"directory_past_the_end", short_strip_page(false).bytes(1u << 30), TiffRead::kHandOver, ""},
        {"directory_cut", short_strip_page(false).bytes().substr(0, 40), TiffRead::kHandOver, ""},
        {"zero_width", page([&](TiffBytes& t) { set(t, 256, 3, 1, 0); }).bytes(), TiffRead::kFailed, "no image size"},
        {"grey", page([&](TiffBytes& t) { set(t, 258, 3, 1, 8); }).bytes(), TiffRead::kFailed, "not a bilevel image"},
        {"huge_page", page([&](TiffBytes& t) {
                          set(t, 256, 4, 1, 0xFFFFFFFF);
                          set(t, 257, 4, 1, 0xFFFFFFFF);
                      }).bytes(),
         TiffRead::kFailed, "too large"},
        {"not_a_tiff", "GIF89a and so on", TiffRead::kFailed, "not a TIFF"},
        {"empty", "", TiffRead::kFailed, "not a TIFF"},
    };
    // For refusals the expected text must appear in the error; hand-over cases check only the
    // status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_file(path("bad.tif").string(), c.bytes);
        const Read r = reader_read(path("bad.tif"));
        EXPECT_EQ(r.directory, c.expected) << r.error;
        if (!c.message.empty()) {
            EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        }
    }

    // Every cut of a fax page, and every byte of its header and directory
    // spoilt: refused, handed over, or read within the file.
    const fs::path whole = path("whole.tif");
    write_tiff(whole, text_like(200, 60), TiffLayout{});
    const std::string bytes = test_support::read_file(whole);
    // The results are ignored. Each cut only has to come back without crashing, and reader_read's
    // own check still requires any accepted strip to lie within the file.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        test_support::write_file(path("cut.tif").string(), bytes.substr(0, n));
        reader_read(path("cut.tif"));
    }
    TIFF* tif = TIFFOpen(whole.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // Lets the loop below find where libtiff put the directory.
    const uint64_t directory = TIFFCurrentDirOffset(tif);
    TIFFClose(tif);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only the 8-byte header and the directory are spoilt: the 2-byte entry count plus up to
        // 20 entries of 12 bytes. Image data is skipped.
        if (i >= 8 && (i < directory || i >= directory + 2 + 12 * 20)) continue;
        // Each byte is set to all ones, set to zero, and flipped in one bit.
        for (uint8_t spoilt : {uint8_t(0xFF), uint8_t(0x00), uint8_t(bytes[i] ^ 0x40)}) {
            std::string damaged = bytes;
            damaged[i] = char(spoilt);
            test_support::write_file(path("spoilt.tif").string(), damaged);
            reader_read(path("spoilt.tif"));
        }
    }
}

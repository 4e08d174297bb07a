// The JBIG2 compressor checked against real readers: jbig2dec must decode the
// stream of every page to exactly the source pixels (as ImageMagick reads the
// TIFF), and poppler and MuPDF must render the page exactly like a Group 4
// PDF of the same page. Bad pages must fail without leaving any file behind.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools_kernel/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

using namespace kernel_fixture;

using test_support::read_file;
using test_support::write_file;
// Reads a binary PBM file (1 = black).
bool read_pbm(const fs::path& path, Pixels& p) {
    const std::string data = read_file(path);
    size_t pos = 0;
    auto token = [&]() -> std::string {
        while (pos < data.size()) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n') ++pos;
            else if (std::isspace(static_cast<unsigned char>(data[pos])))
                ++pos;
            else
                break;
        }
        const size_t start = pos;
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        return data.substr(start, pos - start);
    };
    if (token() != "P4") return false;
    p.width = uint32_t(std::stoul(token()));
    p.height = uint32_t(std::stoul(token()));
    ++pos;  // the single blank before the raster
    const size_t stride = (p.width + 7) / 8;
    if (data.size() < pos + stride * p.height) return false;
    p.black.assign(size_t(p.width) * p.height, 0);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            p.black[size_t(y) * p.width + x] = (uint8_t(data[pos + y * stride + x / 8]) >> (7 - x % 8)) & 1;
    return true;
}

// The settings file the engine hands the compressor (its lossy variant), as
// committed beside the engine's own test of it.
const char kSettings[] = JBIG2_TEST_DATA "/enhancer_lossy.pec";

class KernelTest : public ::testing::Test {
 protected:
    void SetUp() override {
        temp_ = std::make_unique<test_support::TempDir>("kernel_test");
        dir_ = temp_->path();
        const std::string settings = read_file(kSettings);
        ASSERT_FALSE(settings.empty()) << kSettings;
        write_file((dir_ / "settings.pec").string(), settings);
    }
    void TearDown() override { temp_.reset(); }

    // Runs a program with its output in the log; returns the exit status.
    int run(const std::vector<std::string>& args) {
        std::string output;
        const int status = test_support::run(args, &output);
        std::ofstream(dir_ / "log", std::ios::binary | std::ios::app) << output;
        return status;
    }

    // Runs the compressor as the engine does: settings, output, page.
    int compress(const fs::path& page, const fs::path& out) {
        return run({KERNEL_PATH, "-f", (dir_ / "settings.pec").string(), "-o", out.string(), page.string()});
    }

    // The page as ImageMagick reads it: the reference pixels.
    Pixels reference_pixels(const fs::path& tiff) {
        Pixels p;
        EXPECT_EQ(run({"convert", tiff.string(), (dir_ / "ref.pbm").string()}), 0);
        EXPECT_TRUE(read_pbm(dir_ / "ref.pbm", p));
        return p;
    }

    // Takes the JBIG2 image stream out of the PDF and decodes it with jbig2dec.
    Pixels decode_jbig2(const fs::path& pdf_path) {
        const std::string pdf = read_file(pdf_path);
        const size_t filter = pdf.find("/JBIG2Decode");
        EXPECT_NE(filter, std::string::npos);
        const size_t begin = pdf.find("stream\n", filter) + 7;
        const size_t end = pdf.find("\nendstream", begin);
        EXPECT_NE(end, std::string::npos);
        write_file(dir_ / "page.jb2", pdf.substr(begin, end - begin));
        Pixels p;
        EXPECT_EQ(
            run({"jbig2dec", "-q", "-e", "-t", "pbm", "-o", (dir_ / "dec.pbm").string(), (dir_ / "page.jb2").string()}),
            0);
        EXPECT_TRUE(read_pbm(dir_ / "dec.pbm", p));
        return p;
    }

    // Renders page 1 at one pixel per image pixel with poppler and MuPDF.
    void render(const fs::path& pdf, const Pixels& size, const std::string& tag) {
        const std::string w = std::to_string(size.width), h = std::to_string(size.height);
        EXPECT_EQ(run({"pdftoppm", "-gray", "-singlefile", "-scale-to-x", w, "-scale-to-y", h, pdf.string(),
                       (dir_ / ("poppler_" + tag)).string()}),
                  0);
        EXPECT_EQ(run({"mutool", "draw", "-q", "-c", "gray", "-w", w, "-h", h, "-o",
                       (dir_ / ("mupdf_" + tag + ".pgm")).string(), pdf.string(), "1"}),
                  0);
    }

    std::string log() { return read_file(dir_ / "log"); }

    std::unique_ptr<test_support::TempDir> temp_;
    fs::path dir_;
};

}  // namespace

// Every fixture page: compressed, checked with qpdf, decoded by jbig2dec to the
// source pixels, and rendered like its Group 4 twin by poppler and MuPDF.
TEST_F(KernelTest, PagesDecodeToTheSourcePixelsAndRenderLikeGroup4) {
    struct Case {
        std::string name;
        Pixels pixels;  // empty: the page is drawn by ImageMagick
        TiffLayout layout;
    };
    TiffLayout g4;
    TiffLayout min_is_black{PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE};
    TiffLayout tiled_lzw{PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, true};
    TiffLayout lsb_first{PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, false, FILLORDER_LSB2MSB};
    TiffLayout palette{PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, false, FILLORDER_MSB2LSB, true};
    // Fax codings, which go through the run decoder rather than libtiff's.
    TiffLayout g4_one_strip = g4;
    g4_one_strip.rows_per_strip = 1u << 20;
    TiffLayout g4_lsb_first{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false, FILLORDER_LSB2MSB};
    TiffLayout g4_min_is_black{PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4};
    TiffLayout g3_1d{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3};
    TiffLayout g3_2d = g3_1d;
    g3_2d.group3_options = GROUP3OPT_2DENCODING;
    TiffLayout modified_huffman{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTRLE};
    const std::vector<Case> cases = {
        {"imagemagick_text", {}, g4},
        {"text_like", text_like(1240, 400), g4},
        {"all_white_odd", make_pixels(1001, 37, [](uint32_t, uint32_t) { return false; }), g4},
        {"all_black_odd", make_pixels(1003, 41, [](uint32_t, uint32_t) { return true; }), g4},
        {"one_black_pixel", make_pixels(1, 1, [](uint32_t, uint32_t) { return true; }), g4},
        {"one_white_pixel", make_pixels(1, 1, [](uint32_t, uint32_t) { return false; }), g4},
        {"narrow_stripes", make_pixels(3, 50, [](uint32_t x, uint32_t y) { return (x + y / 3) % 2; }), g4},
        {"dense_noise", noise(517, 300, 0.5, 1), g4},
        {"sparse_noise", noise(333, 211, 0.02, 2), g4},
        {"repeated_rows", make_pixels(200, 90, [](uint32_t x, uint32_t y) { return y >= 30 && y < 60 && x % 9 < 4; }),
         g4},
        {"min_is_black", noise(77, 45, 0.3, 3), min_is_black},
        {"tiled_lzw", noise(100, 70, 0.4, 4), tiled_lzw},
        {"lsb_first", noise(61, 19, 0.5, 5), lsb_first},
        {"palette_zero_black", noise(40, 30, 0.3, 6), palette},
        {"g4_one_strip", text_like(601, 150), g4_one_strip},
        {"g4_lsb_first", text_like(333, 100), g4_lsb_first},
        {"g4_min_is_black", noise(75, 70, 0.3, 7), g4_min_is_black},
        {"g3_1d", text_like(500, 90), g3_1d},
        {"g3_2d", text_like(499, 91), g3_2d},
        {"modified_huffman", noise(123, 80, 0.2, 8), modified_huffman},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tiff = dir_ / (c.name + ".tif");
        const fs::path pdf = dir_ / (c.name + "tmp.pdf");
        if (c.pixels.width == 0) {
            ASSERT_EQ(run({"convert",
                           "-size",
                           "1240x600",
                           "xc:white",
                           "-fill",
                           "black",
                           "-font",
                           "Helvetica",
                           "-pointsize",
                           "30",
                           "-annotate",
                           "+60+80",
                           "The quick brown fox jumps over the lazy dog 0123456789",
                           "-annotate",
                           "+60+140",
                           "Pack my box with five dozen liquor jugs.",
                           "-draw",
                           "circle 600,380 600,500",
                           "-draw",
                           "rectangle 100,520 1100,540",
                           "-threshold",
                           "50%",
                           "-depth",
                           "1",
                           "-density",
                           "150",
                           "-units",
                           "PixelsPerInch",
                           "-compress",
                           "group4",
                           tiff.string()}),
                      0);
        } else {
            write_tiff(tiff, c.pixels, c.layout);
        }
        const Pixels source = reference_pixels(tiff);
        if (c.pixels.width != 0) {
            ASSERT_EQ(source, c.pixels) << "fixture written wrongly";
        }

        ASSERT_EQ(compress(tiff, pdf), 0) << log();
        EXPECT_EQ(run({"qpdf", "--check", pdf.string()}), 0) << log();
        EXPECT_EQ(decode_jbig2(pdf), source);

        // The same page as a Group 4 PDF, rendered the same way.
        const fs::path g4_pdf = dir_ / (c.name + "_g4.pdf");
        ASSERT_EQ(run({"tiffcp", "-s", "-c", "g4", tiff.string(), (dir_ / "g4.tif").string()}), 0) << log();
        ASSERT_EQ(run({"tiff2pdf", "-o", g4_pdf.string(), (dir_ / "g4.tif").string()}), 0) << log();
        render(pdf, source, "jbig2");
        render(g4_pdf, source, "g4");
        for (const char* engine : {"poppler", "mupdf"}) {
            const std::string a = read_file(dir_ / (std::string(engine) + "_jbig2.pgm"));
            const std::string b = read_file(dir_ / (std::string(engine) + "_g4.pgm"));
            EXPECT_FALSE(a.empty()) << engine;
            EXPECT_TRUE(a == b) << engine << " renders the pages differently";
        }
    }
}

// A Group 4 page whose single strip ends early: the run decoder hands over
// the rows before the cut and then refuses the strip, and libtiff's decoder,
// which pads what is missing, starts the page again. The page must hold
// libtiff's rows once, not the first rows twice.
TEST_F(KernelTest, RefusedFaxStripIsDecodedAgainByLibtiff) {
    const fs::path whole = dir_ / "whole.tif";
    TiffLayout one_strip;
    one_strip.rows_per_strip = 1u << 20;
    write_tiff(whole, text_like(400, 120), one_strip);

    // The same page with the strip cut to two thirds.
    TIFF* in = TIFFOpen(whole.c_str(), "r");
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> strip(size_t(TIFFGetStrileByteCount(in, 0)));
    ASSERT_EQ(TIFFReadRawStrip(in, 0, strip.data(), tmsize_t(strip.size())), tmsize_t(strip.size()));
    TIFFClose(in);
    strip.resize(strip.size() * 2 / 3);
    const fs::path cut = dir_ / "cut.tif";
    TIFF* out = TIFFOpen(cut.c_str(), "w");
    ASSERT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 400);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, 120);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 120);
    ASSERT_GE(TIFFWriteRawStrip(out, 0, strip.data(), tmsize_t(strip.size())), 0);
    TIFFClose(out);

    const Pixels expected = libtiff_pixels(cut);
    ASSERT_EQ(expected.height, 120u) << "libtiff does not read the cut page";
    const fs::path pdf = dir_ / "cuttmp.pdf";
    ASSERT_EQ(compress(cut, pdf), 0) << log();
    EXPECT_EQ(decode_jbig2(pdf), expected);
}

// A TIFF whose header and directory are sound but whose strip lies past the
// end of the file.
std::string tiff_with_missing_strip() {
    std::string t("II*\0\x08\0\0\0", 8);
    auto put16 = [&](uint16_t v) {
        t += char(v & 0xFF);
        t += char(v >> 8);
    };
    auto put32 = [&](uint32_t v) {
        put16(uint16_t(v & 0xFFFF));
        put16(uint16_t(v >> 16));
    };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        if (type == 3) {
            put16(uint16_t(value));
            put16(0);
        } else {
            put32(value);
        }
    };
    put16(8);
    entry(256, 4, 16);      // width
    entry(257, 4, 16);      // height
    entry(258, 3, 1);       // bits per sample
    entry(259, 3, 1);       // no compression
    entry(262, 3, 0);       // min-is-white
    entry(273, 4, 100000);  // strip offset, far past the end
    entry(278, 4, 16);      // rows per strip
    entry(279, 4, 32);      // strip byte count
    put32(0);
    return t;
}

// Pages that are not bilevel or cannot be read, and bad invocations, end with
// a non-zero status and leave nothing in the output directory.
TEST_F(KernelTest, BadPagesFailWithoutLeavingAFile) {
    struct Case {
        std::string name;
        std::vector<std::string> make;   // program and arguments making the page, "%s" for it (empty: not made)
        std::string data;                // or the page's bytes
        std::vector<std::string> extra;  // arguments put before the page
    };
    const std::vector<Case> cases = {
        {"gray8", {"convert", "-size", "40x30", "gradient:", "-depth", "8", "-compress", "none", "%s"}, "", {}},
        {"rgb", {"convert", "-size", "40x30", "xc:red", "-type", "truecolor", "%s"}, "", {}},
        {"missing", {}, "", {}},
        {"not_a_tiff", {}, "this is not an image\n", {}},
        {"missing_strip", {}, tiff_with_missing_strip(), {}},
        {"empty", {}, std::string(), {}},
        {"no_settings", {}, "", {"-f", (dir_ / "nosuch.pec").string()}},
        {"unknown_option", {}, "", {"-q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path page = dir_ / (c.name + ".tif");
        if (!c.make.empty()) {
            std::vector<std::string> args = c.make;
            for (auto& arg : args)
                if (arg == "%s") arg = page.string();
            ASSERT_EQ(run(args), 0);
        } else if (c.name == "no_settings" || c.name == "unknown_option") {
            write_tiff(page, noise(20, 20, 0.5, 9), TiffLayout{});
        } else if (c.name != "missing") {
            write_file(page.string(), c.data);
        }
        const fs::path out = dir_ / ("out_" + c.name);
        fs::create_directory(out);
        std::vector<std::string> args = {KERNEL_PATH};
        if (c.extra.empty() || c.extra[0] != "-f") args.insert(args.end(), {"-f", (dir_ / "settings.pec").string()});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {"-o", (out / "pagetmp.pdf").string(), page.string()});
        const int status = run(args);
        EXPECT_NE(status, 0) << log();
        EXPECT_TRUE(fs::is_empty(out)) << "a file was left behind";
    }
    // Every failure says why on standard error.
    EXPECT_NE(log().find("not a bilevel image"), std::string::npos) << log();
}

// kernel starts without libtiff: the common fax page is read by its own
// reader, and libtiff is only in the module beside it. Copied where the
// module is not, kernel still compresses a Group 4 page, and a tiled page,
// which needs the module, fails saying which module is missing.
TEST_F(KernelTest, LibtiffOnlyInTheModuleBesideIt) {
    std::string ldd;
    ASSERT_EQ(test_support::run({"ldd", KERNEL_PATH}, &ldd), 0) << ldd;
    EXPECT_EQ(ldd.find("libtiff"), std::string::npos) << ldd;

    const fs::path alone = dir_ / "alone";
    fs::create_directory(alone);
    const fs::path kernel = alone / "kernel";
    fs::copy_file(KERNEL_PATH, kernel);
    const Pixels pixels = text_like(300, 80);
    write_tiff(dir_ / "g4.tif", pixels, TiffLayout{});
    TiffLayout tiled{PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, true};
    write_tiff(dir_ / "tiled.tif", pixels, tiled);

    const fs::path out = dir_ / "out";
    fs::create_directory(out);
    const std::string settings = (dir_ / "settings.pec").string();
    ASSERT_EQ(run({kernel.string(), "-f", settings, "-o", (out / "g4.pdf").string(), (dir_ / "g4.tif").string()}), 0)
        << log();
    EXPECT_EQ(decode_jbig2(out / "g4.pdf"), pixels);
    fs::remove(out / "g4.pdf");

    EXPECT_NE(run({kernel.string(), "-f", settings, "-o", (out / "tiled.pdf").string(), (dir_ / "tiled.tif").string()}),
              0);
    EXPECT_NE(log().find("libkerneltiff.so"), std::string::npos) << log();
    EXPECT_TRUE(fs::is_empty(out)) << "a file was left behind";

    // With the module beside it, the same page compresses.
    ASSERT_EQ(compress(dir_ / "tiled.tif", out / "tiled.pdf"), 0) << log();
    EXPECT_EQ(decode_jbig2(out / "tiled.pdf"), pixels);
}

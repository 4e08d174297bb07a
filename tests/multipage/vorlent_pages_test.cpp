// vorlent run as a child on multi-page TIFFs, directories, patterns, list
// files, DCX and GIF inputs and PDF inputs; the outputs are checked with
// qpdf, poppler and mupdf, and the input directories for leftovers.
#include "tiff_pages.h"

#include "../images/fixtures.h"

#include <gtest/gtest.h>
#include <memory>

#include "tests/support/test_support.h"
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the whole file through the shared test helper.
std::string file_read(const fs::path& path) { return test_support::read_file(path.string()); }

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Every test gets in, out, data, run and tmp under its own directory. run() points the child's
// data root, runtime directory and temporary directory at data, run and tmp, so the tmp listing
// can show leftovers.
class VorlentPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<test_support::TempDir>("vorlent_pages");
    dir_ = temp_->path();
    for (const char* sub : {"in", "out", "data", "run", "tmp"}) fs::create_directory(dir_ / sub);
  }
  void TearDown() override { temp_.reset(); }

  std::string path(const std::string& relative) const { return (dir_ / relative).string(); }

  // Runs a program (no shell) with the data root, runtime and temporary
  // directories inside the test directory; env entries ("NAME=value")
  // replace those.
  RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env_override = {}) {
    // Overrides go first. Each of the three defaults is added only when no override starts with
    // its "NAME=" prefix, so {"TMPDIR=/proc"} replaces TMPDIR alone.
    std::vector<std::string> env = env_override;
    const std::pair<std::string, std::string> ours[] = {
        {"LUMETRA_ROOT=", "data"}, {"XDG_RUNTIME_DIR=", "run"}, {"TMPDIR=", "tmp"}};
    for (const auto& [name, sub] : ours) {
      auto given = [&](const std::string& e) { return e.starts_with(name); };
      if (std::none_of(env_override.begin(), env_override.end(), given)) env.push_back(name + path(sub));
    }
    test_support::RunOptions options;
    options.env = env;
    options.via_files = true;  // the engine's children may outlive it
    test_support::RunResult run = test_support::run_program(args, options);
    return {run.exit_code, run.out, run.err};
  }

  RunResult vorlent(std::vector<std::string> args, const std::string& program = VORLENT_PATH,
                    const std::vector<std::string>& env_override = {}) {
    // The program path becomes argv[0]; a sandboxed engine copy can be passed instead of
    // VORLENT_PATH.
    args.insert(args.begin(), program);
    return run(args, env_override);
  }

  // Reads the count from pdfinfo's "Pages:" line, or returns -1 when there is none, for example
  // when the PDF is missing.
  int pages(const std::string& pdf) {
    std::string info = run({"pdfinfo", pdf}).out;
    std::smatch m;
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
  }

  void expect_valid_pdf(const std::string& pdf) {
    RunResult check = run({"qpdf", "--check", pdf});
    // qpdf --check exits 0 only for a structurally sound PDF; its output is attached to the
    // failure.
    EXPECT_EQ(check.code, 0) << pdf << "\n" << check.out << check.err;
  }

  // The outline titles, in order, as mupdf reads them.
  std::vector<std::string> outline(const std::string& pdf) {
    // Takes the text between the first and last double quote of each line and skips lines without
    // two quotes. Inner quotes stay as mutool prints them, escaped with a backslash.
    std::vector<std::string> titles;
    std::istringstream lines(run({"mutool", "show", pdf, "outline"}).out);
    std::string line;
    while (std::getline(lines, line)) {
      size_t open = line.find('"');
      size_t close = line.rfind('"');
      if (open != std::string::npos && close > open) titles.push_back(line.substr(open + 1, close - open - 1));
    }
    return titles;
  }

  // Names in a directory, sorted.
  std::vector<std::string> listing(const std::string& relative) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / relative)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The page (one point per image pixel) rendered at ten pixels per point
  // and read at the centre of each image pixel, as ink (1 = dark).
  std::vector<uint8_t> rendered_ink(const std::string& pdf, int page) {
    std::string base = path("render");
    run({"pdftoppm", "-r", "720", "-gray", "-f", std::to_string(page), "-l", std::to_string(page), "-singlefile", pdf,
         base});
    std::string pgm = file_read(base + ".pgm");
    std::istringstream in(pgm);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Consumes the single whitespace after the maximum value, so that tellg points at the first
    // pixel byte.
    in.get();
    size_t start = static_cast<size_t>(in.tellg());
    std::vector<uint8_t> ink;
    // A header other than P5, or pixel data shorter than w x h, gives an empty result.
    if (magic != "P5" || pgm.size() < start + static_cast<size_t>(w) * h) return ink;
    for (int y = 5; y < h; y += 10)
      for (int x = 5; x < w; x += 10)
        ink.push_back(
            static_cast<uint8_t>(static_cast<unsigned char>(pgm[start + static_cast<size_t>(y) * w + x]) < 128));
    return ink;
  }

  std::unique_ptr<test_support::TempDir> temp_;
  fs::path dir_;
};

PageSpec page_of(uint16_t bits, uint16_t samples, uint16_t compression, uint16_t photometric, unsigned seed) {
  PageSpec s;
  s.bits = bits;
  s.samples = samples;
  s.compression = compression;
  s.photometric = photometric;
  s.seed = seed;
  return s;
}

// Keeps only the per-input report lines, in order, dropping any other stderr text.
std::vector<std::string> ok_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("[OK] ") || line.starts_with("[failed] ")) lines.push_back(line);
  return lines;
}

// Three Group 3 fax pages, three mixed pages written big-endian, one hundred pages and a single
// page make 3 + 3 + 100 + 1 = 107 PDF pages. Pages of multi-page files get "(page:i)" titles,
// while the single-page file keeps its plain path. The input directory must be unchanged and tmp
// empty.
TEST_F(VorlentPagesTest, MultiPageFilesGiveOnePagePerPageAndLeaveNothingBehind) {
  std::vector<PageSpec> fax;
  for (unsigned i = 0; i < 3; ++i) fax.push_back(page_of(1, 1, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, i));
  std::vector<PageSpec> mixed = {page_of(1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1),
                                 page_of(8, 1, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 2),
                                 page_of(8, 3, COMPRESSION_NONE, PHOTOMETRIC_RGB, 3)};
  std::vector<PageSpec> hundred(100, page_of(1, 1, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 4));
  ASSERT_TRUE(tiff_pages_write(path("in/fax.tif"), fax));
  ASSERT_TRUE(tiff_pages_write(path("in/mixed.tif"), mixed, true));
  ASSERT_TRUE(tiff_pages_write(path("in/hundred.tif"), hundred));
  ASSERT_TRUE(tiff_pages_write(path("in/single.tif"), {fax[0]}));

  std::string pdf = path("out/x.pdf");
  RunResult r =
      vorlent({"-o", pdf, path("in/fax.tif"), path("in/mixed.tif"), path("in/hundred.tif"), path("in/single.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  expect_valid_pdf(pdf);
  EXPECT_EQ(pages(pdf), 107);

  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.push_back(path("in/fax.tif") + "(page:" + std::to_string(i) + ")");
  for (int i = 0; i < 3; ++i) expected.push_back(path("in/mixed.tif") + "(page:" + std::to_string(i) + ")");
  for (int i = 0; i < 100; ++i) expected.push_back(path("in/hundred.tif") + "(page:" + std::to_string(i) + ")");
  expected.push_back(path("in/single.tif"));
  EXPECT_EQ(outline(pdf), expected);
  std::vector<std::string> ok;
  for (const std::string& name : expected) ok.push_back("[OK] " + name);
  EXPECT_EQ(ok_lines(r.err), ok);

  EXPECT_EQ(listing("in"), (std::vector<std::string>{"fax.tif", "hundred.tif", "mixed.tif", "single.tif"}));
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{}) << "the run's private directory is removed";
}

TEST_F(VorlentPagesTest, BilevelPageStoredWhiteAsOneLooksTheSame) {
  PageSpec s = page_of(1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 5);
  // With MINISBLACK, the 75 % ones are white.
  s.ones_percent = 75;  // mostly white, stored as 1
  ASSERT_TRUE(tiff_pages_write(path("in/white1.tif"), {s, s}));
  // The input's look: ink as its own photometric defines it.
  std::vector<uint8_t> look = bilevel_ink(page_pattern(s), s.width, s.height, PHOTOMETRIC_MINISBLACK);

  ASSERT_EQ(vorlent({"-o", path("out/n.pdf"), path("in/white1.tif")}).code, 0);
  // Page 2 is the second copy of the page, so it comes from a multi-page split; its render must
  // look like the input.
  EXPECT_EQ(rendered_ink(path("out/n.pdf"), 2), look);

  // -v: copied as stored and marked white-is-zero, so the ink is the data.
  ASSERT_EQ(vorlent({"-v", "-o", path("out/v.pdf"), path("in/white1.tif")}).code, 0);
  // With -v, the render's ink is the raw bits read as white-is-zero.
  EXPECT_EQ(rendered_ink(path("out/v.pdf"), 2), bilevel_ink(page_pattern(s), s.width, s.height, 0));
}

// The user owns scan_pg_1.tif. All three pages must still be converted and titled, and the user's
// file keeps its text. Neither in nor tmp may keep anything else.
TEST_F(VorlentPagesTest, TakenPageNamesSendThePagesToThePrivateDirectory) {
  std::vector<PageSpec> scan(3, page_of(1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 6));
  ASSERT_TRUE(tiff_pages_write(path("in/scan.tif"), scan));
  std::ofstream(path("in/scan_pg_1.tif")) << "the user's own scan_pg_1.tif";
  std::string pdf = path("out/x.pdf");
  RunResult r = vorlent({"-o", pdf, path("in/scan.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(pages(pdf), 3);
  EXPECT_EQ(outline(pdf), (std::vector<std::string>{path("in/scan.tif") + "(page:0)", path("in/scan.tif") + "(page:1)",
                                                    path("in/scan.tif") + "(page:2)"}));
  EXPECT_EQ(file_read(path("in/scan_pg_1.tif")), "the user's own scan_pg_1.tif");
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"scan.tif", "scan_pg_1.tif"}));
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});
}

TEST_F(VorlentPagesTest, MarkerBesideTheInputGivesOnePage) {
  std::vector<PageSpec> scan(3, page_of(1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 14));
  ASSERT_TRUE(tiff_pages_write(path("in/scan.tif"), scan));
  // A scan.bk0 beside scan.tif makes the run treat scan.tif as a single input: one PDF page and
  // one report line without a page suffix.
  ASSERT_TRUE(tiff_pages_write(path("in/scan.bk0"), {scan[0]}));
  std::string pdf = path("out/x.pdf");
  RunResult r = vorlent({"-o", pdf, path("in/scan.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(pages(pdf), 1);
  EXPECT_EQ(ok_lines(r.err), std::vector<std::string>{"[OK] " + path("in/scan.tif")});
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"scan.bk0", "scan.tif"}));
}

// Two JPEG pages and three Deflate pages give five PDF pages with page titles. The user's
// scan_pg_2.tif, which takes one of scan.tif's page names, must stay as it was.
TEST_F(VorlentPagesTest, JpegAndDeflateFilesArePagedByTheConverter) {
  PageSpec jpeg = page_of(8, 3, COMPRESSION_JPEG, PHOTOMETRIC_RGB, 15);
  PageSpec deflate = page_of(8, 1, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 16);
  ASSERT_TRUE(tiff_pages_write(path("in/photo.tif"), {jpeg, jpeg}));
  ASSERT_TRUE(tiff_pages_write(path("in/scan.tif"), {deflate, deflate, deflate}));
  // A taken page name sends that input's pages to the private directory.
  std::ofstream(path("in/scan_pg_2.tif")) << "mine";
  std::string pdf = path("out/x.pdf");
  RunResult r = vorlent({"-o", pdf, path("in/photo.tif"), path("in/scan.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  expect_valid_pdf(pdf);
  EXPECT_EQ(pages(pdf), 5);
  EXPECT_EQ(outline(pdf),
            (std::vector<std::string>{path("in/photo.tif") + "(page:0)", path("in/photo.tif") + "(page:1)",
                                      path("in/scan.tif") + "(page:0)", path("in/scan.tif") + "(page:1)",
                                      path("in/scan.tif") + "(page:2)"}));
  EXPECT_EQ(file_read(path("in/scan_pg_2.tif")), "mine");
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"photo.tif", "scan.tif", "scan_pg_2.tif"}));
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});
}

TEST_F(VorlentPagesTest, BatchModeWritesOnePdfPerMultiPageFile) {
  fs::create_directory(dir_ / "in dir");
  fs::create_directory(dir_ / "out dir");
  std::vector<PageSpec> fax(3, page_of(1, 1, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 17));
  ASSERT_TRUE(tiff_pages_write(path("in dir/it's \"fax\".tif"), fax));
  ASSERT_TRUE(tiff_pages_write(path("in dir/one.tif"), {fax[0]}));
  // Quotes and a trailing backslash in the title must reach pdfinfo unchanged.
  std::string title = "Title \"with\" quotes \\";
  // -b with a pattern on both sides writes one PDF per input, named after it, into "out dir".
  // Names with spaces, an apostrophe and double quotes test argument passing.
  RunResult r = vorlent({"-t", title, "-b", "-3", "-o", path("out dir/*.pdf"), path("in dir/*.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string faxes = path("out dir/it's \"fax\".pdf");
  expect_valid_pdf(faxes);
  EXPECT_EQ(pages(faxes), 3);
  // -b -3: the file names of the pages, as the child got them.
  EXPECT_EQ(outline(faxes), (std::vector<std::string>{"it's \\\"fax\\\".tif(page:0)", "it's \\\"fax\\\".tif(page:1)",
                                                      "it's \\\"fax\\\".tif(page:2)"}));
  EXPECT_NE(run({"pdfinfo", faxes}).out.find("Title \"with\" quotes \\"), std::string::npos);
  EXPECT_EQ(pages(path("out dir/one.pdf")), 1);
  EXPECT_EQ(listing("in dir"), (std::vector<std::string>{"it's \"fax\".tif", "one.tif"}));
}

// Three inputs: page 1's data zeroed, directory 2 pointing back to directory 0, and 10000
// one-pixel pages. The run must succeed with 2 + 3 + 10000 pages and a failed line for the broken
// page.
TEST_F(VorlentPagesTest, DamagedMultiPageFilesEndWithoutLeftovers) {
  std::vector<PageSpec> three(3, page_of(1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 7));
  ASSERT_TRUE(tiff_pages_write(path("in/broken.tif"), three));
  ASSERT_TRUE(tiff_page_damage(path("in/broken.tif"), 1, 0x00));
  ASSERT_TRUE(tiff_pages_write(path("in/loop.tif"), three));
  ASSERT_TRUE(tiff_directory_link(path("in/loop.tif"), tiff_directory_offset(path("in/loop.tif"), 2),
                                  tiff_directory_offset(path("in/loop.tif"), 0)));
  PageSpec tiny = page_of(1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 8);
  tiny.width = tiny.height = 1;
  ASSERT_TRUE(tiff_pages_write(path("in/many.tif"), std::vector<PageSpec>(10000, tiny)));

  std::string pdf = path("out/x.pdf");
  RunResult r = vorlent({"-b", "-1", "-o", pdf, path("in/broken.tif"), path("in/loop.tif"), path("in/many.tif")});
  // stderr is cut to 2000 characters, because it holds about 10000 report lines.
  ASSERT_EQ(r.code, 0) << r.err.substr(0, 2000);
  expect_valid_pdf(pdf);
  // The broken file gives its two good pages; the loop ends after its three
  // pages.
  EXPECT_EQ(pages(pdf), 2 + 3 + 10000);
  EXPECT_NE(r.err.find("[failed] " + path("in/broken.tif") + "(page:1)\n"), std::string::npos);
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"broken.tif", "loop.tif", "many.tif"}));
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});
}

// Four damaged inputs: strip.tif with page 3's strip offset past the end and dir.tif with page 3's
// SamplesPerPixel 0 each give 9 pages. cut.tif, whose chain ends after page 6, gives 7. two.tif,
// with page 1 zeroed, gives 1. That makes 26 pages, with the report lines in input order.
TEST_F(VorlentPagesTest, PagesThatCannotBeReadAreReportedAndTheOthersConverted) {
  std::vector<PageSpec> ten;
  for (unsigned i = 0; i < 10; ++i) ten.push_back(page_of(1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 20 + i));
  ASSERT_TRUE(tiff_pages_write(path("in/strip.tif"), ten));
  ASSERT_TRUE(tiff_directory_entry_set(path("in/strip.tif"), 3, TIFFTAG_STRIPOFFSETS, 0x7ffffff0));
  ASSERT_TRUE(tiff_pages_write(path("in/dir.tif"), ten));
  ASSERT_TRUE(tiff_directory_entry_set(path("in/dir.tif"), 3, TIFFTAG_SAMPLESPERPIXEL, 0));
  ASSERT_TRUE(tiff_pages_write(path("in/cut.tif"), ten));
  ASSERT_TRUE(tiff_directory_link(path("in/cut.tif"), tiff_directory_offset(path("in/cut.tif"), 6), 0x7ffffff0));
  ASSERT_TRUE(tiff_pages_write(path("in/two.tif"), {ten[0], ten[1]}));
  ASSERT_TRUE(tiff_page_damage(path("in/two.tif"), 1, 0x00));

  std::string pdf = path("out/x.pdf");
  RunResult r = vorlent({"-o", pdf, path("in/strip.tif"), path("in/dir.tif"), path("in/cut.tif"), path("in/two.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  expect_valid_pdf(pdf);
  std::vector<std::string> expected;
  // Appends one expected line per page index, failed or OK as the set says.
  auto page_lines = [&](const std::string& name, int count, std::set<int> failed) {
    for (int i = 0; i < count; ++i) {
      std::string display = path("in/" + name) + "(page:" + std::to_string(i) + ")";
      expected.push_back((failed.count(i) ? "[failed] " : "[OK] ") + display);
    }
  };
  page_lines("strip.tif", 10, {3});
  page_lines("dir.tif", 10, {3});
  page_lines("cut.tif", 8, {7});  // the chain ends in a directory that cannot be read
  page_lines("two.tif", 2, {1});
  EXPECT_EQ(ok_lines(r.err), expected);
  EXPECT_EQ(pages(pdf), 9 + 9 + 7 + 1);
  // The page after the unreadable one is the input's page 4.
  EXPECT_EQ(rendered_ink(pdf, 4), bilevel_ink(page_pattern(ten[4]), 64, 40, PHOTOMETRIC_MINISWHITE));
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"cut.tif", "dir.tif", "strip.tif", "two.tif"}));
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});
}

TEST_F(VorlentPagesTest, PagesThatFitNowhereAreReportedAndUsersFilesStay) {
  std::vector<PageSpec> scan(3, page_of(1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 30));
  ASSERT_TRUE(tiff_pages_write(path("in/scan.tif"), scan));
  ASSERT_TRUE(tiff_pages_write(path("in/one.tif"), {scan[0]}));
  ASSERT_TRUE(tiff_pages_write(path("in/a.tif"), {scan[0], scan[1]}));
  // Every page name of scan.tif is taken; a.tif's page names are free, but
  // names its pages would leave behind are the user's.
  std::vector<std::string> users = {"scan_pg_0.tif", "scan_pg_1.tif", "scan_pg_2.tif", "a_pg_0.pst", "a_pg_1.pst"};
  for (const std::string& name : users) std::ofstream(path("in/" + name)) << "the user's " << name;

  // No private directory can be made in /proc.
  std::string pdf = path("out/x.pdf");
  RunResult r =
      vorlent({"-o", pdf, path("in/scan.tif"), path("in/one.tif"), path("in/a.tif")}, VORLENT_PATH, {"TMPDIR=/proc"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ok_lines(r.err), (std::vector<std::string>{
                                 "[failed] " + path("in/scan.tif") + "(page:0)",
                                 "[failed] " + path("in/scan.tif") + "(page:1)",
                                 "[failed] " + path("in/scan.tif") + "(page:2)",
                                 "[OK] " + path("in/one.tif"),
                                 "[OK] " + path("in/a.tif") + "(page:0)",
                                 "[OK] " + path("in/a.tif") + "(page:1)",
                             }));
  EXPECT_EQ(pages(pdf), 3);
  for (const std::string& name : users) EXPECT_EQ(file_read(path("in/" + name)), "the user's " + name);
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"a.tif", "a_pg_0.pst", "a_pg_1.pst", "one.tif", "scan.tif",
                                                     "scan_pg_0.tif", "scan_pg_1.tif", "scan_pg_2.tif"}));
}

TEST_F(VorlentPagesTest, JpegAndDeflatePagesAreDecodedWhenTheConverterIsMissing) {
  // A copy of the engine in its own directory, without the converter.
  test_support::EngineSandbox sandbox;
  std::string engine = sandbox.engine();
  PageSpec deflate = page_of(8, 1, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 31);
  PageSpec jpeg = page_of(8, 3, COMPRESSION_JPEG, PHOTOMETRIC_RGB, 32);
  ASSERT_TRUE(tiff_pages_write(path("in/scan.tif"), {deflate, deflate, deflate}));
  ASSERT_TRUE(tiff_pages_write(path("in/photo.tif"), {jpeg, jpeg}));
  std::string pdf = path("out/x.pdf");
  RunResult r = vorlent({"-o", pdf, path("in/scan.tif"), path("in/photo.tif")}, engine);
  ASSERT_EQ(r.code, 0) << r.err;
  expect_valid_pdf(pdf);
  EXPECT_EQ(
      ok_lines(r.err),
      (std::vector<std::string>{"[OK] " + path("in/scan.tif") + "(page:0)", "[OK] " + path("in/scan.tif") + "(page:1)",
                                "[OK] " + path("in/scan.tif") + "(page:2)", "[OK] " + path("in/photo.tif") + "(page:0)",
                                "[OK] " + path("in/photo.tif") + "(page:1)"}));
  EXPECT_EQ(pages(pdf), 5);
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"photo.tif", "scan.tif"}));
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});
}

TEST_F(VorlentPagesTest, DirectoriesAndPatternsListImageFilesInOrder) {
  PageSpec s = page_of(1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 9);
  ASSERT_TRUE(tiff_pages_write(path("in/a.tif"), {s}));
  ASSERT_TRUE(jpeg_write(path("in/b.JPG"), raster_grey(16, 8), JpegSpec{}));
  std::ofstream(path("in/c.txt")) << "text";
  std::ofstream(path("in/d.wmf")) << "not listed";
  // A directory input lists a.tif and b.JPG, with the extension's case ignored. It skips c.txt and
  // d.wmf.
  RunResult r = vorlent({"-o", path("out/dir.pdf"), path("in")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ok_lines(r.err), (std::vector<std::string>{"[OK] " + path("in/a.tif"), "[OK] " + path("in/b.JPG")}));

  fs::create_directory(dir_ / "p");
  for (const char* name : {"C2.tif", "c1.TIF", "D.tif", "C3.jpg", "xC.tif"})
    ASSERT_TRUE(tiff_pages_write(path(std::string("p/") + name), {s}));
  // C*.tif matches c1.TIF and C2.tif but not D.tif, C3.jpg or xC.tif. c1.TIF comes before C2.tif,
  // so both matching and ordering ignore case.
  r = vorlent({"-o", path("out/pattern.pdf"), path("p/C*.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ok_lines(r.err), (std::vector<std::string>{"[OK] " + path("p/c1.TIF"), "[OK] " + path("p/C2.tif")}));
}

TEST_F(VorlentPagesTest, ListFileReportsProgressToAListeningSocket) {
  // A datagram socket bound at run/ProgressDailog before the run receives the progress messages.
  // Afterwards it is drained without blocking until nothing is queued.
  int listener = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path("run/ProgressDailog").c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  PageSpec s = page_of(1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 10);
  std::vector<std::string> inputs = {path("in/a.tif"), path("in/b.tif"), path("in/c.tif")};
  for (const std::string& input : inputs) ASSERT_TRUE(tiff_pages_write(input, {s, s}));
  // The list file mixes CRLF and LF line ends; each line must still name its file, giving 3 x 2 =
  // 6 pages.
  std::ofstream(path("in/list.ver")) << inputs[0] << "\r\n" << inputs[1] << "\n" << inputs[2] << "\n";
  std::string pdf = path("out/x.pdf");
  RunResult r = vorlent({"-o", pdf, path("in/list.ver")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(pages(pdf), 6);

  std::vector<std::string> expected;
  // After each of the three inputs, the progress message carries 33, 66 and then 100.
  const char* percent[] = {"33", "66", "100"};
  for (int i = 0; i < 3; ++i) {
    expected.push_back("1931\t" + inputs[static_cast<size_t>(i)] + "\t" + pdf);
    expected.push_back(std::string("1927\t") + percent[i] + "\t0");
    expected.push_back("1932\t100\t0");
  }
  expected.push_back("2025\t0\t0");
  std::vector<std::string> received;
  char text[1024];
  ssize_t got;
  while ((got = recv(listener, text, sizeof text, MSG_DONTWAIT)) > 0)
    received.emplace_back(text, static_cast<size_t>(got));
  EXPECT_EQ(received, expected);
  close(listener);
}

TEST_F(VorlentPagesTest, ListFileLinesLongerThan255CharactersAreReadWhole) {
  // 200 'd's plus 60 'n's and ".tif" make a path longer than 255 characters.
  std::string dir = path("in/") + std::string(200, 'd');
  fs::create_directory(dir);
  std::string long_path = dir + "/" + std::string(60, 'n') + ".tif";
  ASSERT_GT(long_path.size(), 255u);
  PageSpec s = page_of(1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 11);
  ASSERT_TRUE(tiff_pages_write(long_path, {s}));
  std::ofstream(path("in/list.ver")) << long_path << "\n" << path("in") << "\n";
  RunResult r = vorlent({"-o", path("out/x.pdf"), path("in/list.ver")});
  ASSERT_EQ(r.code, 0) << r.err;
  // The long line is the one file it names; the directory line is refused
  // as a file.
  EXPECT_EQ(ok_lines(r.err), (std::vector<std::string>{"[OK] " + long_path, "[failed] " + path("in")}));
  EXPECT_EQ(pages(path("out/x.pdf")), 1);
}

TEST_F(VorlentPagesTest, GifAndDcxGoThroughTheConverterWithTheirConfiguredOptions) {
  // A copy of the engine in its own directory, so that its config.ini is ours.
  test_support::EngineSandbox sandbox;
  std::string engine = sandbox.engine();
  std::string gif = path("in/pic.gif");
  Raster indices = raster_indexed(24, 12, 4);
  std::vector<uint8_t> palette(256 * 3, 0);
  // Only the first twelve bytes of the 768-byte palette are set, to 0, 20, ..., 220; the rest stay
  // 0.
  for (int i = 0; i < 12; ++i) palette[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 20);
  ASSERT_TRUE(gif_write(gif, indices, palette));

  // Without the converter the input is reported, and nothing is left.
  RunResult r = vorlent({"-o", path("out/none.pdf"), gif}, engine);
  EXPECT_EQ(ok_lines(r.err), std::vector<std::string>{"[failed] " + gif});

  ASSERT_TRUE(sandbox.add_companion("pdfconvert"));
  std::vector<PageSpec> fax(2, page_of(1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 12));
  ASSERT_TRUE(tiff_pages_write(path("in/fax.tif"), fax));
  // The DCX input is made from a two-page fax with the converter. The TIFF is then removed, so the
  // DCX is the only source of those two pages.
  ASSERT_EQ(run({PDFCONVERT_PATH, path("in/fax.tif"), path("in/fax.dcx")}).code, 0);
  fs::remove(path("in/fax.tif"));

  std::string pdf = path("out/x.pdf");
  r = vorlent({"-o", pdf, gif, path("in/fax.dcx")}, engine);
  ASSERT_EQ(r.code, 0) << r.err;
  expect_valid_pdf(pdf);
  EXPECT_EQ(ok_lines(r.err), (std::vector<std::string>{"[OK] " + gif, "[OK] " + path("in/fax.dcx") + "(page:0)",
                                                       "[OK] " + path("in/fax.dcx") + "(page:1)"}));
  // A run with no config.ini must not create one.
  EXPECT_FALSE(fs::exists(sandbox.bin("config.ini"))) << "the defaults come from the code, nothing is written";
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"fax.dcx", "pic.gif"}));
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});

  // A configured option the converter refuses: reported, not placed.
  std::ofstream(sandbox.bin("config.ini")) << "[Format]\ngif=-no-such-option\n";
  r = vorlent({"-o", path("out/y.pdf"), gif}, engine);
  EXPECT_EQ(ok_lines(r.err), std::vector<std::string>{"[failed] " + gif});
}

TEST_F(VorlentPagesTest, PdfInputIsRewrittenByGhostscript) {
  PageSpec s = page_of(1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 13);
  ASSERT_TRUE(tiff_pages_write(path("in/a.tif"), {s, s}));
  // A two-page PDF is built with the tool itself, then fed back as input with -r -1.
  ASSERT_EQ(vorlent({"-o", path("in/in.pdf"), path("in/a.tif")}).code, 0);

  // Output names with a space and a percent sign must come through. pdfinfo must show Ghostscript
  // as the writer.
  for (const char* name : {"out.pdf", "100% done.pdf"}) {
    std::string out = path(std::string("out/") + name);
    RunResult r = vorlent({"-o", out, "-r", "-1", path("in/in.pdf")});
    EXPECT_EQ(r.code, 0) << r.err;
    expect_valid_pdf(out);
    EXPECT_EQ(pages(out), 2);
    EXPECT_NE(run({"pdfinfo", out}).out.find("Ghostscript"), std::string::npos) << "written by Ghostscript";
  }
  EXPECT_EQ(listing("out"), (std::vector<std::string>{"100% done.pdf", "out.pdf"}));

  // A file Ghostscript cannot read is reported, and the run ends with 1.
  std::ofstream(path("in/bad.pdf")) << "garbage, not a PDF\n";
  // An input that is not a PDF gives a failed line and exit code 1.
  RunResult r = vorlent({"-o", path("out/bad.pdf"), "-r", "-1", path("in/bad.pdf")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("[failed] " + path("in/bad.pdf")), std::string::npos) << r.err;
}

}  // namespace

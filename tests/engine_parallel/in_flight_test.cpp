// vorlent with pages in flight, run as a child: every option set gives the
// same PDF (apart from its ID and dates), the same lines and the same data
// root with one job and with eight, and leaves no temporary file; a run
// interrupted with four pages in flight leaves no output, no page file
// beside its input and no temporary file.
#include "tests/multipage/tiff_pages.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

namespace {

// The lines of a run without the timing line.
std::string without_timing(const std::string& lines) {
  static const std::regex timing(R"(TickCount = [^\n]*\n)");
  return std::regex_replace(lines, timing, "");
}

// Every file under dir, as paths relative to it.
std::set<std::string> tree(const std::string& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir, error))
    names.insert(fs::relative(entry.path(), dir).string());
  return names;
}

// Bilevel fax and scan pages of every coding the splitter meets, and a
// grey LZW page; some mostly black, so that they are inverted.
std::vector<PageSpec> mixed_pages(int count) {
  std::vector<PageSpec> pages;
  for (int i = 0; i < count; ++i) {
    PageSpec page;
    page.width = 400 + 8 * static_cast<uint32_t>(i % 5);
    page.height = 300;
    page.seed = static_cast<unsigned>(i + 1);
    switch (i % 4) {
      case 0:
        page.compression = COMPRESSION_CCITTFAX3;
        break;
      case 1:
        page.compression = COMPRESSION_CCITTFAX4;
        page.ones_percent = 70;
        break;
      case 2:
        page.bits = 8;
        page.compression = COMPRESSION_LZW;
        page.photometric = PHOTOMETRIC_MINISBLACK;
        break;
      default:
        page.compression = COMPRESSION_PACKBITS;
        break;
    }
    pages.push_back(page);
  }
  return pages;
}

class PagesInFlight : public ::testing::Test {
 protected:
  // The inputs, made once for every case.
  static void SetUpTestSuite() {
    inputs_ = new test_support::TempDir("in-flight-inputs");
    const std::string in = inputs_->str();
    for (const auto& entry : fs::directory_iterator(SAMPLES_DIR)) fs::copy_file(entry.path(), in + "/" + entry.path().filename().string());
    for (const char* name : {"ocr-a.tif", "ocr-b.tif", "ocr-c.tif"})
      fs::copy_file(std::string(TEXT_TEST_DATA) + "/latin.tif", in + "/" + name);
    ASSERT_TRUE(tiff_pages_write(in + "/mixed.tif", mixed_pages(12)));
    ASSERT_TRUE(tiff_pages_write(in + "/broken.tif", mixed_pages(5)));
    ASSERT_TRUE(tiff_page_damage(in + "/broken.tif", 1, 0x00));
    ASSERT_TRUE(write_file(in + "/garbage.jpg", std::string("\xFF\xD8\xFF\xE0 not really a JPEG")));
    // A replacement image beside the second page of twice.tif: it must be
    // found however many pages are in flight, for both copies of the input.
    ASSERT_TRUE(tiff_pages_write(in + "/twice.tif", mixed_pages(3)));
    fs::copy_file(in + "/letter-g4.tif", in + "/twice_pg_1.BKI");
    fs::create_directory(in + "/folder");
    for (const char* name : {"chart.png", "letter-g3.tif", "photo.jpg"})
      fs::copy_file(in + "/" + name, in + "/folder/" + name);
    std::ofstream list(in + "/pages.ver");
    list << in << "/letter-g4.tif\n" << in << "/missing.tif\n" << in << "/mixed.tif\n" << in << "/garbage.jpg\n"
         << in << "/chart.png\n";
  }
  static void TearDownTestSuite() {
    delete inputs_;
    inputs_ = nullptr;
  }

  static std::string in(const std::string& name) { return inputs_->file(name); }

  struct Run {
    int code = -1;
    std::string pdf;    // the output, "" when none was written
    std::string lines;  // standard error, or the -l file
    std::string root;   // what the run left in its data root: names and log
    std::set<std::string> temporary;  // what it left in its temporary directory
  };

  // Runs vorlent with jobs pages in flight in a fresh data root and
  // temporary directory.
  Run convert(const std::vector<std::string>& options, const std::vector<std::string>& inputs, int jobs, bool log) {
    const std::string tag = "jobs" + std::to_string(jobs);
    for (const char* sub : {"root", "tmp", "home", "config"}) fs::create_directories(dir_.file(tag + "/" + sub));
    const std::string output = dir_.file(tag + "/out.pdf");
    const std::string log_file = dir_.file(tag + "/run.log");
    std::vector<std::string> args = {VORLENT_PATH};
    if (log) args.insert(args.end(), {"-l", log_file});
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", output});
    args.insert(args.end(), inputs.begin(), inputs.end());
    test_support::RunOptions run_options;
    run_options.env = {"VORLENT_JOBS=" + std::to_string(jobs), "LUMETRA_ROOT=" + dir_.file(tag + "/root"),
                       "TMPDIR=" + dir_.file(tag + "/tmp"),   "HOME=" + dir_.file(tag + "/home"),
                       "XDG_CONFIG_HOME=" + dir_.file(tag + "/config"), "XDG_DATA_HOME=" + dir_.file(tag + "/home")};
    run_options.limit_ms = 600000;
    run_options.via_files = true;
    test_support::RunResult result = test_support::run_program(args, run_options);
    Run run;
    run.code = result.exit_code;
    run.pdf = fs::exists(output) ? read_file(output) : "";
    run.lines = without_timing(log ? read_file(log_file) : result.err);
    for (const std::string& name : tree(dir_.file(tag + "/root"))) run.root += name + "\n";
    run.root += read_file(dir_.file(tag + "/root/vorlent.log"));
    run.temporary = tree(dir_.file(tag + "/tmp"));
    if (!run.pdf.empty()) {
      std::string report;
      EXPECT_TRUE(test_support::qpdf_check(output, &report)) << tag << ": " << report;
    }
    return run;
  }

  test_support::TempDir dir_{"in-flight"};
  static test_support::TempDir* inputs_;
};

test_support::TempDir* PagesInFlight::inputs_ = nullptr;

struct OptionSet {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> inputs;  // names in the inputs directory
  bool log = false;                 // lines to a -l file
};

TEST_F(PagesInFlight, OutputAndLinesDoNotDependOnTheJobCount) {
  const OptionSet sets[] = {
      {"plain images", {"-r", "-1"}, {"chart.png", "photo.jpg", "granite-lzw.tif", "letter-g3.tif", "letter-g4.tif", "rose.gif"}},
      {"multi-page TIFF, numbered bookmarks", {"-b", "7"}, {"mixed.tif", "letter-g4.tif", "mixed.tif"}},
      {"file-name bookmarks, pixels kept", {"-b", "-3", "-v"}, {"mixed.tif", "chart.png"}},
      {"no bookmarks, titles from bookmark.ini", {"-b", "-2", "-t", "T"}, {"letter-g3.tif", "mixed.tif"}},
      {"failing pages in the middle", {}, {"letter-g4.tif", "broken.tif", "garbage.jpg", "chart.png", "broken.tif"}},
      {"deskew and despeckle", {"-s", "-c"}, {"mixed.tif", "letter-g3.tif", "chart.png"}},
      {"JBIG2", {"-n", "2"}, {"mixed.tif", "letter-g4.tif"}},
      {"replacement beside a page, same input twice", {"-n", "0"}, {"twice.tif", "twice.tif"}},
      {"list file and directory, with a log", {"-r", "300"}, {"pages.ver", "folder"}, true},
      {"OCR", {"-x", "1", "-r", "-1"}, {"ocr-a.tif", "mixed.tif", "ocr-b.tif", "ocr-c.tif"}},
  };
  for (const OptionSet& set : sets) {
    SCOPED_TRACE(set.name);
    std::vector<std::string> inputs;
    for (const std::string& name : set.inputs) inputs.push_back(in(name));
    const std::set<std::string> before = tree(inputs_->str());
    const Run one = convert(set.options, inputs, 1, set.log);
    const Run eight = convert(set.options, inputs, 8, set.log);
    EXPECT_EQ(one.code, 0) << one.lines;
    EXPECT_EQ(eight.code, one.code) << eight.lines;
    ASSERT_FALSE(one.pdf.empty()) << one.lines;
    EXPECT_TRUE(test_support::pdf_without_id_and_dates(one.pdf) == test_support::pdf_without_id_and_dates(eight.pdf)) << "the PDFs differ";
    EXPECT_EQ(eight.lines, one.lines);
    EXPECT_NE(one.lines.find("[OK] "), std::string::npos) << one.lines;
    EXPECT_EQ(eight.root, one.root);
    EXPECT_TRUE(one.temporary.empty()) << *one.temporary.begin();
    EXPECT_TRUE(eight.temporary.empty()) << *eight.temporary.begin();
    EXPECT_EQ(tree(inputs_->str()), before) << "files were left beside the inputs";
  }
}

// The failed pages are reported in their places, as one page after the
// other would report them.
TEST_F(PagesInFlight, FailuresKeepTheirPlaceAmongThePages) {
  const Run run = convert({}, {in("letter-g4.tif"), in("broken.tif"), in("garbage.jpg"), in("chart.png")}, 8, false);
  ASSERT_EQ(run.code, 0) << run.lines;
  std::string expected = "[OK] " + in("letter-g4.tif") + "\n";
  for (int page = 0; page < 5; ++page) {
    const std::string display = in("broken.tif") + "(page:" + std::to_string(page) + ")";
    expected += (page == 1 ? "[failed] " : "[OK] ") + display + "\n";
  }
  expected += "[failed] " + in("garbage.jpg") + "\n[OK] " + in("chart.png") + "\n";
  EXPECT_EQ(run.lines, expected);
}

// Stopped with four pages in flight (each with a JBIG2 compressor running
// or about to): the run ends with 128 + SIGTERM, writes no output and
// leaves neither page files beside its input nor temporary files.
TEST_F(PagesInFlight, InterruptWithPagesInFlightLeavesNothingBehind) {
  test_support::TempDir work("in-flight-interrupt");
  for (const char* sub : {"in", "out", "root", "tmp"}) fs::create_directory(work.file(sub));
  ASSERT_TRUE(tiff_pages_write(work.file("in/long.tif"), mixed_pages(400)));
  const std::string err = work.file("run.err");
  const pid_t pid = test_support::start(
      {VORLENT_PATH, "-n", "2", "-o", work.file("out/x.pdf"), work.file("in/long.tif")},
      {"VORLENT_JOBS=4", "LUMETRA_ROOT=" + work.file("root"), "TMPDIR=" + work.file("tmp")}, err, err);
  ASSERT_GT(pid, 0);
  bool started = false;
  for (int i = 0; i < 3000 && !started; ++i) {
    started = read_file(err).find("[OK] ") != std::string::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started) << read_file(err);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const int code = test_support::wait_until(pid, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  EXPECT_EQ(code, 128 + SIGTERM) << read_file(err);
  EXPECT_TRUE(tree(work.file("out")).empty());
  EXPECT_EQ(tree(work.file("in")), std::set<std::string>{"long.tif"});
  EXPECT_TRUE(tree(work.file("tmp")).empty()) << *tree(work.file("tmp")).begin();
}

// Every OCR program is started with one thread, whatever the engine was
// started with: pages run side by side, and the recogniser's own threads
// would fight them for the same cores.
TEST_F(PagesInFlight, OcrProgramsRunWithOneThread) {
  test_support::EngineSandbox sandbox("in-flight-ocr");
  fs::copy_file(OCR_PROBE_PATH, sandbox.bin("ocr_env_probe"));
  ASSERT_TRUE(sandbox.config("[Format]\nOCRExe=ocr_env_probe\n"));
  fs::create_directories(sandbox.file("config"));
  const std::string pdf = sandbox.file("ocr.pdf");
  for (const char* given : {"OMP_THREAD_LIMIT=4", "OMP_UNRELATED=1"}) {
    SCOPED_TRACE(given);
    test_support::RunOptions options;
    options.env = {"VORLENT_JOBS=2", given, "XDG_CONFIG_HOME=" + sandbox.file("config"),
                   "TMPDIR=" + sandbox.file("root")};
    test_support::RunResult result =
        sandbox.run({"-x", "1", "-o", pdf, in("letter-g4.tif"), in("mixed.tif"), in("chart.png")}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string text = test_support::pdf_text(pdf);
    EXPECT_EQ(test_support::count_of(text, "OMP=1"), 14u) << text;
    EXPECT_EQ(text.find("OMP=4"), std::string::npos) << text;
    EXPECT_EQ(text.find("OMP=unset"), std::string::npos) << text;
  }
}

}  // namespace

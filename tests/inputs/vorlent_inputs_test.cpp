// vorlent run as a child on hostile inputs: special files (FIFOs, devices)
// given directly, met in a directory or named in a list; list lines of any
// length; and the user's files beside an input that carry the names of the
// engine's working files.
#include "tests/images/fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <climits>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// No run here takes more than a few seconds; a hang is killed and fails.
constexpr int kRunLimitMs = 30000;

class VorlentInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"in", "out", "run", "tmp"}) fs::create_directories(dir.path() / sub);
    // A private copy of the engine: its config.ini and the outside programs
    // it starts are ours.
    ASSERT_TRUE(dir.add_companion("kernel"));
    bilevel_tiff(in("good.tif"), 48, 32);
  }

  std::string bin(const std::string& name) const { return dir.file("bin/" + name); }
  std::string in(const std::string& name) const { return dir.file("in/" + name); }

  // Runs the engine; its messages go to messages, its exit code is returned
  // (test_support::kRunTimedOut when it had to be killed).
  int vorlent(std::vector<std::string> args) {
    args.insert(args.begin(), bin("vorlent"));
    messages.clear();
    return test_support::run(
        args, &messages,
        {"LUMETRA_ROOT=" + dir.file("root"), "TMPDIR=" + dir.file("tmp"), "XDG_RUNTIME_DIR=" + dir.file("run")}, "",
        kRunLimitMs);
  }

  // The "[OK]" and "[failed]" lines of the last run, in order.
  std::vector<std::string> results() const {
    std::vector<std::string> lines;
    std::istringstream stream(messages);
    for (std::string line; std::getline(stream, line);)
      if (line.starts_with("[OK] ") || line.starts_with("[failed] ")) lines.push_back(line);
    return lines;
  }

  int pages(const std::string& pdf) {
    std::string info;
    test_support::run({"pdfinfo", pdf}, &info);
    std::smatch m;
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
  }

  std::string text(const std::string& pdf) {
    std::string out;
    test_support::run({"pdftotext", pdf, "-"}, &out);
    return out;
  }

  std::vector<std::string> listing(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path() / sub))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static void bilevel_tiff(const std::string& path, int width, int height) {
    TiffSpec spec;
    spec.compression = COMPRESSION_CCITTFAX4;
    spec.photometric = PHOTOMETRIC_MINISWHITE;
    spec.bits = 1;
    spec.xres = spec.yres = 72;
    ASSERT_TRUE(tiff_write(path, raster_bilevel(width, height), spec));
  }

  // An OCR program for the engine's configuration: a script that writes one
  // word beside the image it is given (and whatever extra lines say).
  void fake_ocr(const std::string& extra = "") {
    test_support::write_file(bin("FakeOcr"),
                             "#!/bin/sh\nprintf '10,10,60,20,Recognised\\n' > \"${2%.*}.txt\"\n" + extra);
    fs::permissions(bin("FakeOcr"), fs::perms::owner_all);
    test_support::write_file(bin("config.ini"), "[Format]\nOCRExe=FakeOcr\n");
  }

  test_support::EngineSandbox dir{"vorlent-inputs"};
  std::string messages;
};

// FIFOs and devices are never read: each is reported and the run goes on,
// wherever it was met.
TEST_F(VorlentInputs, SpecialFilesAreReportedWithoutHanging) {
  ASSERT_EQ(mkfifo(in("pipe.tif").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(in("pipe.ver").c_str(), 0600), 0);
  // A GIF goes to the outside converter first: it must not get the FIFO.
  ASSERT_EQ(mkfifo(in("pipe.gif").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "in/dir");
  bilevel_tiff(in("dir/a.tif"), 16, 16);
  ASSERT_EQ(mkfifo(in("dir/b.tif").c_str(), 0600), 0);
  test_support::write_file(in("list.ver"), in("pipe.tif") + "\n/dev/zero\n" + in("good.tif") + "\n");

  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::vector<std::string> expected;
    int pages;
  } cases[] = {
      {"given directly",
       {in("pipe.tif"), "/dev/zero", in("pipe.gif"), in("good.tif")},
       {"[failed] " + in("pipe.tif"), "[failed] /dev/zero", "[failed] " + in("pipe.gif"), "[OK] " + in("good.tif")},
       1},
      {"in a directory", {in("dir")}, {"[OK] " + in("dir/a.tif"), "[failed] " + in("dir/b.tif")}, 1},
      {"in a list",
       {in("list.ver")},
       {"[failed] " + in("pipe.tif"), "[failed] /dev/zero", "[OK] " + in("good.tif")},
       1},
      {"as the list", {in("pipe.ver"), in("good.tif")}, {"[failed] " + in("pipe.ver"), "[OK] " + in("good.tif")}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pdf = dir.file("out/x.pdf");
    std::vector<std::string> args = {"-o", pdf};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    ASSERT_EQ(vorlent(args), 0) << messages;
    EXPECT_EQ(results(), c.expected) << messages;
    EXPECT_EQ(pages(pdf), c.pages);
  }
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});
}

// A list line is one path whatever its length: never cut into pieces that
// would be converted as other files. A line that cannot be a path is
// reported once.
TEST_F(VorlentInputs, ListLinesBeyondThePathLimitAreReportedOnce) {
  std::string too_long = dir.file("in/") + std::string(PATH_MAX + 100, 'n') + ".tif";
  std::string with_nul = in("good.tif") + std::string(1, '\0') + "junk";
  test_support::write_file(in("list.ver"), too_long + "\n" + with_nul + "\n" + in("good.tif") + "\n");
  std::string pdf = dir.file("out/x.pdf");
  ASSERT_EQ(vorlent({"-o", pdf, in("list.ver")}), 0) << messages.substr(0, 2000);
  EXPECT_EQ(results(), (std::vector<std::string>{"[failed] " + too_long.substr(0, 255) + "...",
                                                 "[failed] " + in("good.tif") + "...", "[OK] " + in("good.tif")}))
      << messages.substr(0, 2000);
  EXPECT_EQ(pages(pdf), 1);
}

// With -x and -n 2 every working file (word file, JBIG2 settings, output and
// result) is made in the run's private directory: the user's files beside
// the input that carry those names are neither taken nor deleted, and a
// notes file is not mistaken for a word file.
TEST_F(VorlentInputs, UserFilesBesideTheInputSurviveOcrAndJbig2Runs) {
  fake_ocr();
  bilevel_tiff(in("scan.tif"), 200, 100);
  Raster grey = raster_grey(200, 100);
  ASSERT_TRUE(png_write(in("photo.png"), grey, PngSpec{}));
  const std::map<std::string, std::string> users = {
      {"scan.txt", "Shopping list\nmilk\n"},
      {"scan.pst", "pst"},
      {"scan.PST", "PST"},
      {"scan.BKI", "BKI"},
      {"scan_pg_0.jb2", "my jb2"},
      {"scan_pg_0tmp.pdf", "my pdf"},
      {"photo.txt", "10,10,60,20,Mine\nnot a word line\n"},
      {"photo.pst", "pst"},
      {"photo.BKI", "BKI"},
  };
  for (const auto& [name, bytes] : users) test_support::write_file(in(name), bytes);
  std::vector<std::string> before = listing("in");

  std::string pdf = dir.file("out/x.pdf");
  ASSERT_EQ(vorlent({"-x", "1", "-n", "2", "-o", pdf, in("scan.tif"), in("photo.png")}), 0) << messages;
  EXPECT_EQ(results(), (std::vector<std::string>{"[OK] " + in("scan.tif"), "[OK] " + in("photo.png")})) << messages;
  for (const auto& [name, bytes] : users) EXPECT_EQ(test_support::read_file(in(name)), bytes) << name;
  EXPECT_EQ(listing("in"), before);
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});

  // Both pages were recognised by the program (the notes and the mixed file
  // were not taken as its result); the TIFF page went through the compressor.
  std::string words = text(pdf);
  size_t first = words.find("Recognised");
  ASSERT_NE(first, std::string::npos) << words;
  EXPECT_NE(words.find("Recognised", first + 1), std::string::npos) << words;
  EXPECT_EQ(words.find("Mine"), std::string::npos) << words;
  EXPECT_NE(test_support::read_file(pdf).find("/JBIG2Decode"), std::string::npos);
}

// A word file beside an input that holds only word lines is the page's OCR
// text, as before; it stays where it is.
TEST_F(VorlentInputs, WordFileBesideTheInputIsUsedAndKept) {
  test_support::write_file(bin("config.ini"), "[Format]\nOCRExe=NoSuchOcr\n");
  Raster grey = raster_grey(200, 100);
  ASSERT_TRUE(png_write(in("photo.png"), grey, PngSpec{}));
  test_support::write_file(in("photo.txt"), "10,10,60,20,Prepared\r\n12,40,60,20,Beside\n");
  std::string pdf = dir.file("out/x.pdf");
  ASSERT_EQ(vorlent({"-x", "1", "-o", pdf, in("photo.png")}), 0) << messages;
  std::string words = text(pdf);
  EXPECT_NE(words.find("Prepared"), std::string::npos) << words;
  EXPECT_NE(words.find("Beside"), std::string::npos) << words;
  EXPECT_EQ(test_support::read_file(in("photo.txt")), "10,10,60,20,Prepared\r\n12,40,60,20,Beside\n");
  EXPECT_FALSE(fs::exists(dir.file("root/vorlent.log")));
}

// What the OCR program leaves beside the image it was given (a replacement
// image, a by-product) is still taken as before, and goes with the page.
TEST_F(VorlentInputs, OcrByProductsAreTakenAndRemoved) {
  bilevel_tiff(bin("replacement.tif"), 150, 80);
  fake_ocr("cp '" + bin("replacement.tif") + "' \"${2%.*}.BKI\"\necho by-product > \"${2%.*}.pst\"\n");
  bilevel_tiff(in("scan.tif"), 200, 100);
  std::string pdf = dir.file("out/x.pdf");
  ASSERT_EQ(vorlent({"-x", "1", "-n", "0", "-o", pdf, in("scan.tif")}), 0) << messages;
  std::string info;
  test_support::run({"pdfinfo", pdf}, &info);
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +150 x 80 pts"))) << info;
  EXPECT_NE(text(pdf).find("Recognised"), std::string::npos);
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"good.tif", "scan.tif"}));
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});
}

}  // namespace

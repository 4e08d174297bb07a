// The vorlent program run as a child: exit codes, message lines, the message
// stream, and the per-file batch mode starting real children.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string file_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RunResult {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs program with arguments (no shell); LUMETRA_ROOT points into root.
RunResult command_run(const std::vector<std::string>& args, const fs::path& root) {
  fs::path out_path = root / "stdout.txt";
  fs::path err_path = root / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> env_strings = {"LUMETRA_ROOT=" + (root / "data").string()};
  for (char** e = environ; *e; ++e) {
    if (strncmp(*e, "LUMETRA_ROOT=", 13) != 0) env_strings.push_back(*e);
  }
  std::vector<char*> env;
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& s : copy) argv.push_back(s.data());
  argv.push_back(nullptr);

  RunResult result;
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = file_read(out_path);
  result.err = file_read(err_path);
  return result;
}

// A small valid bilevel TIFF.
void tiff_write(const fs::path& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const uint32_t width = 16;
  const uint32_t height = 8;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  unsigned char row[2] = {0xF0, 0x0F};
  for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, row, y, 0);
  TIFFClose(tif);
}

class VorlentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vorlent_test_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    fs::create_directory(dir_ / "in");
    fs::create_directory(dir_ / "out");
    tiff_write(dir_ / "in" / "good.tif");
  }
  void TearDown() override { fs::remove_all(dir_); }

  RunResult vorlent(std::vector<std::string> args) {
    args.insert(args.begin(), VORLENT_PATH);
    return command_run(args, dir_);
  }
  RunResult tool(std::vector<std::string> args) { return command_run(args, dir_); }
  std::string path(const std::string& relative) const { return (dir_ / relative).string(); }

  // qpdf --check accepts the file.
  void expect_valid_pdf(const std::string& file) {
    RunResult check = tool({"qpdf", "--check", file});
    EXPECT_EQ(check.code, 0) << file << "\n" << check.out << check.err;
  }
  // The text of a document information entry as qpdf decodes it, or
  // "(none)" when the document has no such entry. (qpdf also reads documents
  // without pages, which poppler's tools refuse.)
  std::string info_entry(const std::string& file, const std::string& key) {
    std::string json = tool({"qpdf", "--json=2", "--json-key=qpdf", file}).out;
    // The trailer names the information dictionary: "/Info": "3 0 R".
    std::smatch info_ref;
    if (!std::regex_search(json, info_ref, std::regex("\"/Info\": \"(\\d+ \\d+ R)\""))) return "(no /Info)";
    size_t begin = json.find("\"obj:" + info_ref[1].str() + "\"");
    if (begin == std::string::npos) return "(no /Info)";
    size_t end = json.find("\"obj:", begin + 1);
    std::string marker = "\"/" + key + "\": \"u:";
    size_t at = json.find(marker, begin);
    if (at == std::string::npos || at > end) return "(none)";
    std::string text;
    for (size_t i = at + marker.size(); i < json.size() && json[i] != '"'; ++i) {
      if (json[i] == '\\' && i + 1 < json.size()) ++i;
      text += json[i];
    }
    return text;
  }

  fs::path dir_;
};

// The line a conversion run ends with.
const std::regex kTickLine("TickCount = \\d+ms\\(\\d+\\.\\d\\ds\\)\n");

TEST_F(VorlentTest, UnusableCommandLinesEndWithOne) {
  // Each with a one-line reason; the literal lines of -r and -e stay.
  const char* const kNoOutput = "vorlent: no output file given (-o path) (vorlent --help shows the usage)\n";
  const char* const kNoInput = "vorlent: no input given (vorlent --help shows the usage)\n";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{path("in/good.tif")}, kNoOutput},                              // no -o
      {{"-o", path("out/x.pdf")}, kNoInput},                           // no input
      {{"-o", path("out/x.pdf"), "-r"}, kNoInput},                     // value option last: empty value, no input
      {{"-r", "-2", "-o", path("out/x.pdf"), path("in/good.tif")}, "Set resolution error.\n"},
      {{"-e", "-o", path("out/x.pdf"), path("in/good.tif")}, "unknown option -e\n"},
      // "-r300" takes "-o" as its value: the output path becomes an input.
      {{"-r300", "-o", path("out/x.pdf"), path("in/good.tif")}, kNoOutput},
  };
  for (const Case& c : cases) {
    RunResult r = vorlent(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    EXPECT_EQ(r.err, c.message) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(path("out/x.pdf"))) << c.args[0];
  }
}

TEST_F(VorlentTest, ConversionWritesADocumentAndTheTickLine) {
  // "-r300 96": the glued digits are ignored, 96 is the resolution.
  RunResult r = vorlent({"-r300", "96", "-o", path("out/x.pdf"), path("in/good.tif")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, kTickLine)) << r.err;
  EXPECT_EQ(r.err.find("Set resolution error"), std::string::npos);
  expect_valid_pdf(path("out/x.pdf"));
}

TEST_F(VorlentTest, AppendToAMissingOutputWritesANewFile) {
  RunResult r = vorlent({"-p", "0", "-o", path("out/new.pdf"), path("in/good.tif")});
  EXPECT_EQ(r.code, 0) << r.err;
  expect_valid_pdf(path("out/new.pdf"));
}

TEST_F(VorlentTest, LastArgumentPdfSelectsRewriteMode) {
  // Not the conversion mode: a missing PDF input is not reported as missing
  // but as a rewrite that failed, which ends with 1.
  RunResult r = vorlent({"-o", path("out/x.pdf"), path("in/missing.PDF")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "[failed] " + path("in/missing.PDF") + "\n");
  EXPECT_FALSE(fs::exists(path("out/x.pdf")));
}

// A missing input fails the run: no document is written (an existing one
// would be left as it was) and later inputs are not looked at.
TEST_F(VorlentTest, MissingInputEndsWithOneAndWritesNoDocument) {
  tiff_write(dir_ / "in" / "c.tif");
  RunResult r = vorlent({"-o", path("out/x.pdf"), path("in/good.tif"), path("in/missing.tif"), path("in/c.tif")});
  EXPECT_EQ(r.code, 1);
  std::string missing_line = path("in/missing.tif") + " file not exist!\n";
  ASSERT_GE(r.err.size(), missing_line.size());
  EXPECT_EQ(r.err.substr(r.err.size() - missing_line.size()), missing_line) << r.err;
  EXPECT_NE(r.err.find(path("in/good.tif")), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("c.tif"), std::string::npos) << "later inputs are not looked at: " << r.err;
  EXPECT_FALSE(fs::exists(path("out/x.pdf")));
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(VorlentTest, UnknownOptionBecomesAMissingInput) {
  RunResult r = vorlent({"-o", path("out/x.pdf"), "-z"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "-z file not exist!\n");
  EXPECT_FALSE(fs::exists(path("out/x.pdf")));
}

TEST_F(VorlentTest, OutputThatCannotBeOpenedOrWrittenEndsWithOne) {
  std::string unopenable = path("no/such/dir/x.pdf");
  RunResult r = vorlent({"-o", unopenable, path("in/good.tif")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "cannot open output file " + unopenable + ".\n");

  // /dev/full opens but every write fails: never reported as success.
  r = vorlent({"-o", "/dev/full", path("in/good.tif")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot write output file /dev/full.\n"), std::string::npos) << r.err;
  EXPECT_FALSE(std::regex_search(r.err, kTickLine)) << r.err;
}

TEST_F(VorlentTest, LogFileTakesTheMessages) {
  RunResult r = vorlent({"-l", path("run.log"), "-o", path("out/x.pdf"), path("in/good.tif")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::regex_search(file_read(path("run.log")), kTickLine));

  // A second -l opens a second file; the first stays empty.
  r = vorlent({"-l", path("first.log"), "-l", path("second.log"), "-r", "-2", "in"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(file_read(path("first.log")), "");
  EXPECT_EQ(file_read(path("second.log")), "Set resolution error.\n");

  // A log that cannot be created leaves the messages on standard error.
  r = vorlent({"-l", path("no/such/dir/run.log"), "-r", "-2", "in"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Set resolution error.\n");
}

TEST_F(VorlentTest, InformationEntriesAndDefaults) {
  std::string long_title = std::string(97, 'T') + "\xc3\xa9\xc3\xa9";  // 101 bytes
  RunResult r = vorlent({"-t", long_title, "-a", "An \"Author\"", "-d", "My Creator", "-o", path("out/x.pdf"),
                         path("in/good.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string pdf = path("out/x.pdf");
  EXPECT_EQ(info_entry(pdf, "Title"), std::string(97, 'T') + "\xc3\xa9");  // cut on a character boundary
  EXPECT_EQ(info_entry(pdf, "Author"), "An \"Author\"");
  EXPECT_EQ(info_entry(pdf, "Creator"), "My Creator");
  EXPECT_EQ(info_entry(pdf, "Producer"), "Lumetra PDF engine 1.0");
  EXPECT_EQ(info_entry(pdf, "Subject"), "(none)");
  EXPECT_EQ(info_entry(pdf, "Keywords"), "(none)");

  r = vorlent({"-u", "My Producer", "-j", "S", "-k", "K", "-o", path("out/y.pdf"), path("in/good.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  pdf = path("out/y.pdf");
  EXPECT_EQ(info_entry(pdf, "Creator"), "Lumetra Command Line software");
  EXPECT_EQ(info_entry(pdf, "Producer"), "My Producer");
  EXPECT_EQ(info_entry(pdf, "Subject"), "S");
  EXPECT_EQ(info_entry(pdf, "Keywords"), "K");
  EXPECT_EQ(info_entry(pdf, "Title"), "(none)");
}

TEST_F(VorlentTest, BatchStartsOneChildPerMatchingFile) {
  tiff_write(dir_ / "in" / "Second.TIF");
  std::ofstream(dir_ / "in" / "notes.txt") << "not an image";
  fs::create_directory(dir_ / "in" / "sub.tif");
  std::string title = "A \"quoted\" title\\";
  RunResult r = vorlent({"-t", title, "-o", path("out/*.pdf"), path("in/*.tif")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");  // the children's lines went to /dev/null
  EXPECT_FALSE(fs::exists(path("out/*.pdf")));  // the parent makes no document
  for (const char* name : {"good", "Second"}) {
    std::string pdf = path(std::string("out/") + name + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    expect_valid_pdf(pdf);
    EXPECT_EQ(info_entry(pdf, "Title"), title) << pdf;
  }
  EXPECT_FALSE(fs::exists(path("out/notes.pdf")));
  EXPECT_FALSE(fs::exists(path("out/sub.pdf")));

  r = vorlent({"-o", path("out/*.pdf"), path("in/*.png")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "cannot find input file(s) " + path("in/*.png") + ".\n");
}

}  // namespace

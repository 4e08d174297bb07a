// vorlent run as a child on multi-page TIFFs, directories, patterns, list
// files, DCX and GIF inputs and PDF inputs; the outputs are checked with
// qpdf, poppler and mupdf, and the input directories for leftovers.
#include "tiff_pages.h"

#include "../images/fixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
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
  std::string out;
  std::string err;
};

class VorlentPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vorlent_pages_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    for (const char* sub : {"in", "out", "data", "run", "tmp"}) fs::create_directory(dir_ / sub);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& relative) const { return (dir_ / relative).string(); }

  // Runs a program (no shell) with the data root, runtime and temporary
  // directories inside the test directory.
  RunResult run(const std::vector<std::string>& args) {
    fs::path out_path = dir_ / "stdout.txt";
    fs::path err_path = dir_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env_strings = {"LUMETRA_ROOT=" + path("data"), "XDG_RUNTIME_DIR=" + path("run"),
                                            "TMPDIR=" + path("tmp")};
    for (char** e = environ; *e; ++e) {
      if (strncmp(*e, "LUMETRA_ROOT=", 13) != 0 && strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 &&
          strncmp(*e, "TMPDIR=", 7) != 0)
        env_strings.push_back(*e);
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

  RunResult vorlent(std::vector<std::string> args, const std::string& program = VORLENT_PATH) {
    args.insert(args.begin(), program);
    return run(args);
  }

  int pages(const std::string& pdf) {
    std::string info = run({"pdfinfo", pdf}).out;
    std::smatch m;
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
  }

  void expect_valid_pdf(const std::string& pdf) {
    RunResult check = run({"qpdf", "--check", pdf});
    EXPECT_EQ(check.code, 0) << pdf << "\n" << check.out << check.err;
  }

  // The outline titles, in order, as mupdf reads them.
  std::vector<std::string> outline(const std::string& pdf) {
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
    in.get();
    size_t start = static_cast<size_t>(in.tellg());
    std::vector<uint8_t> ink;
    if (magic != "P5" || pgm.size() < start + static_cast<size_t>(w) * h) return ink;
    for (int y = 5; y < h; y += 10)
      for (int x = 5; x < w; x += 10)
        ink.push_back(static_cast<uint8_t>(static_cast<unsigned char>(pgm[start + static_cast<size_t>(y) * w + x]) < 128));
    return ink;
  }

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

std::vector<std::string> ok_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("[OK] ") || line.starts_with("[failed] ")) lines.push_back(line);
  return lines;
}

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
  RunResult r = vorlent({"-o", pdf, path("in/fax.tif"), path("in/mixed.tif"), path("in/hundred.tif"),
                         path("in/single.tif")});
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
  s.ones_percent = 75;  // mostly white, stored as 1
  ASSERT_TRUE(tiff_pages_write(path("in/white1.tif"), {s, s}));
  std::vector<uint8_t> look = bilevel_ink(page_pattern(s), s.width, s.height, PHOTOMETRIC_MINISBLACK);

  ASSERT_EQ(vorlent({"-o", path("out/n.pdf"), path("in/white1.tif")}).code, 0);
  EXPECT_EQ(rendered_ink(path("out/n.pdf"), 2), look);

  // -v: copied as stored and marked white-is-zero, so the ink is the data.
  ASSERT_EQ(vorlent({"-v", "-o", path("out/v.pdf"), path("in/white1.tif")}).code, 0);
  EXPECT_EQ(rendered_ink(path("out/v.pdf"), 2), bilevel_ink(page_pattern(s), s.width, s.height, 0));
}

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
  ASSERT_TRUE(tiff_pages_write(path("in/scan.bk0"), {scan[0]}));
  std::string pdf = path("out/x.pdf");
  RunResult r = vorlent({"-o", pdf, path("in/scan.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(pages(pdf), 1);
  EXPECT_EQ(ok_lines(r.err), std::vector<std::string>{"[OK] " + path("in/scan.tif")});
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"scan.bk0", "scan.tif"}));
}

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
  EXPECT_EQ(outline(pdf), (std::vector<std::string>{
                              path("in/photo.tif") + "(page:0)", path("in/photo.tif") + "(page:1)",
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
  std::string title = "Title \"with\" quotes \\";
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
  ASSERT_EQ(r.code, 0) << r.err.substr(0, 2000);
  expect_valid_pdf(pdf);
  // The broken file is converted as a whole (its first page); the loop ends
  // after its three pages.
  EXPECT_EQ(pages(pdf), 1 + 3 + 10000);
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"broken.tif", "loop.tif", "many.tif"}));
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});
}

TEST_F(VorlentPagesTest, DirectoriesAndPatternsListImageFilesInOrder) {
  PageSpec s = page_of(1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 9);
  ASSERT_TRUE(tiff_pages_write(path("in/a.tif"), {s}));
  ASSERT_TRUE(jpeg_write(path("in/b.JPG"), raster_grey(16, 8), JpegSpec{}));
  std::ofstream(path("in/c.txt")) << "text";
  std::ofstream(path("in/d.wmf")) << "not listed";
  RunResult r = vorlent({"-o", path("out/dir.pdf"), path("in")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ok_lines(r.err), (std::vector<std::string>{"[OK] " + path("in/a.tif"), "[OK] " + path("in/b.JPG")}));

  fs::create_directory(dir_ / "p");
  for (const char* name : {"C2.tif", "c1.TIF", "D.tif", "C3.jpg", "xC.tif"})
    ASSERT_TRUE(tiff_pages_write(path(std::string("p/") + name), {s}));
  r = vorlent({"-o", path("out/pattern.pdf"), path("p/C*.tif")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ok_lines(r.err), (std::vector<std::string>{"[OK] " + path("p/c1.TIF"), "[OK] " + path("p/C2.tif")}));
}

TEST_F(VorlentPagesTest, ListFileReportsProgressToAListeningSocket) {
  int listener = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path("run/ProgressDailog").c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  PageSpec s = page_of(1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 10);
  std::vector<std::string> inputs = {path("in/a.tif"), path("in/b.tif"), path("in/c.tif")};
  for (const std::string& input : inputs) ASSERT_TRUE(tiff_pages_write(input, {s, s}));
  std::ofstream(path("in/list.ver")) << inputs[0] << "\r\n" << inputs[1] << "\n" << inputs[2] << "\n";
  std::string pdf = path("out/x.pdf");
  RunResult r = vorlent({"-o", pdf, path("in/list.ver")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(pages(pdf), 6);

  std::vector<std::string> expected;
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
  while ((got = recv(listener, text, sizeof text, MSG_DONTWAIT)) > 0) received.emplace_back(text, static_cast<size_t>(got));
  EXPECT_EQ(received, expected);
  close(listener);
}

TEST_F(VorlentPagesTest, ListFileLinesLongerThan255CharactersAreReadAsTwo) {
  std::string dir = path("in/") + std::string(200, 'd');
  fs::create_directory(dir);
  std::string long_path = dir + "/" + std::string(60, 'n') + ".tif";
  ASSERT_GT(long_path.size(), 255u);
  PageSpec s = page_of(1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 11);
  ASSERT_TRUE(tiff_pages_write(long_path, {s}));
  std::ofstream(path("in/list.ver")) << long_path << "\n" << path("in") << "\n";
  RunResult r = vorlent({"-o", path("out/x.pdf"), path("in/list.ver")});
  ASSERT_EQ(r.code, 1) << r.err;  // no page converted: no document written
  // Both pieces of the long line, and the directory line, are refused as files.
  EXPECT_EQ(ok_lines(r.err), (std::vector<std::string>{"[failed] " + long_path.substr(0, 255),
                                                        "[failed] " + long_path.substr(255), "[failed] " + path("in")}));
}

TEST_F(VorlentPagesTest, GifAndDcxGoThroughTheConverterWithTheirConfiguredOptions) {
  // A copy of the engine in its own directory, so that its config.ini is ours.
  fs::create_directory(dir_ / "bin");
  std::string engine = path("bin/vorlent");
  fs::copy_file(VORLENT_PATH, engine);
  std::string gif = path("in/pic.gif");
  Raster indices = raster_indexed(24, 12, 4);
  std::vector<uint8_t> palette(256 * 3, 0);
  for (int i = 0; i < 12; ++i) palette[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 20);
  ASSERT_TRUE(gif_write(gif, indices, palette));

  // Without the converter the input is reported, and nothing is left.
  RunResult r = vorlent({"-o", path("out/none.pdf"), gif}, engine);
  EXPECT_EQ(ok_lines(r.err), std::vector<std::string>{"[failed] " + gif});

  fs::create_symlink(PDFCONVERT_PATH, path("bin/pdfconvert"));
  std::vector<PageSpec> fax(2, page_of(1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 12));
  ASSERT_TRUE(tiff_pages_write(path("in/fax.tif"), fax));
  ASSERT_EQ(run({PDFCONVERT_PATH, path("in/fax.tif"), path("in/fax.dcx")}).code, 0);
  fs::remove(path("in/fax.tif"));

  std::string pdf = path("out/x.pdf");
  r = vorlent({"-o", pdf, gif, path("in/fax.dcx")}, engine);
  ASSERT_EQ(r.code, 0) << r.err;
  expect_valid_pdf(pdf);
  EXPECT_EQ(ok_lines(r.err), (std::vector<std::string>{"[OK] " + gif, "[OK] " + path("in/fax.dcx") + "(page:0)",
                                                        "[OK] " + path("in/fax.dcx") + "(page:1)"}));
  std::string config = file_read(path("bin/config.ini"));
  EXPECT_NE(config.find("gif=-compress lzw"), std::string::npos) << config;
  EXPECT_NE(config.find("dcx=-compress Group4 -density 200x200"), std::string::npos) << config;
  EXPECT_EQ(listing("in"), (std::vector<std::string>{"fax.dcx", "pic.gif"}));
  EXPECT_EQ(listing("tmp"), std::vector<std::string>{});

  // A configured option the converter refuses: reported, not placed.
  std::ofstream(path("bin/config.ini")) << "[Format]\ngif=-no-such-option\n";
  r = vorlent({"-o", path("out/y.pdf"), gif}, engine);
  EXPECT_EQ(ok_lines(r.err), std::vector<std::string>{"[failed] " + gif});
}

TEST_F(VorlentPagesTest, PdfInputIsRewrittenByGhostscript) {
  PageSpec s = page_of(1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 13);
  ASSERT_TRUE(tiff_pages_write(path("in/a.tif"), {s, s}));
  ASSERT_EQ(vorlent({"-o", path("in/in.pdf"), path("in/a.tif")}).code, 0);

  for (const char* name : {"out.pdf", "100% done.pdf"}) {
    std::string out = path(std::string("out/") + name);
    RunResult r = vorlent({"-o", out, "-r", "-1", path("in/in.pdf")});
    EXPECT_EQ(r.code, 0) << r.err;
    expect_valid_pdf(out);
    EXPECT_EQ(pages(out), 2);
    EXPECT_NE(run({"pdfinfo", out}).out.find("Ghostscript"), std::string::npos) << "written by Ghostscript";
  }
  EXPECT_EQ(listing("out"), (std::vector<std::string>{"100% done.pdf", "out.pdf"}));

  // A file Ghostscript cannot read is reported; the run still ends with 0.
  std::ofstream(path("in/bad.pdf")) << "garbage, not a PDF\n";
  RunResult r = vorlent({"-o", path("out/bad.pdf"), "-r", "-1", path("in/bad.pdf")});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("[failed] " + path("in/bad.pdf")), std::string::npos) << r.err;
}

}  // namespace

// vorlent -p end to end: new pages before or after the pages of an existing
// output, outputs that cannot be continued refused with exit code 1, appends
// that fail part way leaving the old file, and appends running at once.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "append_support.h"
#include "tests/support/test_support.h"

namespace {

// A grey TIFF at 72 dpi (one point per pixel), a gradient or noise (which
// no compression makes much smaller).
void grey_tiff(const std::string& path, uint32_t width, uint32_t height, bool noise) {
  test_support::NoiseBytes bytes(2024);
  test_support::TiffFixture tiff;
  tiff.width = width;
  tiff.height = height;
  tiff.bits = 8;
  tiff.photometric = PHOTOMETRIC_MINISBLACK;
  tiff.xres = tiff.yres = 72;
  tiff.fill = [&](uint32_t, uint8_t* row, size_t size) {
    for (size_t x = 0; x < size; ++x) {
      const uint8_t random = bytes.next();
      row[x] = noise ? random : static_cast<uint8_t>(x);
    }
  };
  ASSERT_TRUE(test_support::tiff_fixture_write(path, tiff));
}

int page_count(const std::string& path) {
  std::string output;
  if (test_support::run({"qpdf", "--show-npages", path}, &output) != 0) return -1;
  return std::atoi(output.c_str());
}

using test_support::SmallTmpfs;

// Fills the file system of path with a file until no byte more fits.
void space_fill(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::string block(4096, 'x');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
  }
  out.close();
  // What a whole block left over, byte by byte.
  for (std::ofstream tail(path, std::ios::binary | std::ios::app); tail.put('x') && tail.flush();) {
  }
}

class VorlentAppendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A grey 144 x 72 pixel TIFF at 72 dpi: one 144 x 72 point page.
    input = dir.file("input.tif");
    ASSERT_NO_FATAL_FAILURE(grey_tiff(input, 144, 72, false));
  }

  // vorlent with the arguments given, as a child process of its own.
  std::vector<std::string> vorlent_args(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> args(prefix);
    args.push_back(VORLENT_PATH);
    args.insert(args.end(), arguments.begin(), arguments.end());
    return args;
  }
  std::vector<std::string> vorlent_env() { return {"LUMETRA_ROOT=" + dir.file("root")}; }

  int vorlent(const std::vector<std::string>& arguments, std::string* output) {
    output->clear();
    return test_support::run(vorlent_args(arguments), output, vorlent_env());
  }

  TempDir dir;
  std::string input;
};

TEST_F(VorlentAppendTest, PagesGoBeforeOrAfterTheExistingOnes) {
  std::string output;
  std::string fresh = dir.file("fresh.pdf");
  ASSERT_EQ(vorlent({"-o", fresh, input}, &output), 0) << output;
  std::vector<std::string> new_page = page_sizes(fresh);
  ASSERT_EQ(new_page.size(), 1u);

  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    std::string path = dir.file("existing" + std::to_string(mode) + ".pdf");
    ASSERT_TRUE(library_pdf(path, {{300, 200}, {400, 300}}));
    std::string old = file_read(path);
    ASSERT_EQ(vorlent({"-p", std::to_string(mode), "-o", path, input, input}, &output), 0) << output;
    std::string pdf = file_read(path);
    EXPECT_EQ(pdf.compare(0, old.size(), old), 0);
    std::string qpdf;
    EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
    std::vector<std::string> expected = {"300x200", "400x300"};
    expected.insert(mode == 0 ? expected.begin() : expected.end(), 2, new_page[0]);
    EXPECT_EQ(page_sizes(path), expected);
    // The catalog keeps its outline.
    EXPECT_NE(newest_object(pdf, 2).find("/Outlines"), std::string::npos);
  }
}

// -b works with -p as without it: the new pages' bookmarks follow the old
// ones, in page order.
TEST_F(VorlentAppendTest, BookmarksOfNewPagesFollowTheOldOnes) {
  std::string output;
  std::string second = dir.file("second.tif");
  ASSERT_NO_FATAL_FAILURE(grey_tiff(second, 100, 50, false));
  std::string path = dir.file("bookmarked.pdf");
  ASSERT_EQ(vorlent({"-b", "-3", "-o", path, input, second}, &output), 0) << output;
  using Outline = std::vector<std::pair<std::string, int>>;
  ASSERT_EQ(outline_of(path), (Outline{{"input.tif", 1}, {"second.tif", 2}}));

  ASSERT_EQ(vorlent({"-b", "-3", "-p", "1", "-o", path, second, input, second}, &output), 0) << output;
  std::string qpdf;
  EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
  EXPECT_EQ(page_count(path), 5);
  EXPECT_EQ(outline_of(path), (Outline{{"input.tif", 1},
                                       {"second.tif", 2},
                                       {"second.tif", 3},
                                       {"input.tif", 4},
                                       {"second.tif", 5}}));
  // Numbered bookmarks in front of the pages of a file without an outline.
  std::string plain = dir.file("plain.pdf");
  ASSERT_EQ(vorlent({"-b", "-1", "-o", plain, input}, &output), 0) << output;
  ASSERT_TRUE(outline_of(plain).empty());
  ASSERT_EQ(vorlent({"-b", "7", "-p", "0", "-o", plain, second, second}, &output), 0) << output;
  EXPECT_TRUE(qpdf_clean(plain, &qpdf)) << qpdf;
  EXPECT_EQ(outline_of(plain), (Outline{{"Page 7", 1}, {"Page 8", 2}}));
  EXPECT_EQ(test_support::pdf_page_sizes(plain).size(), 3u);
}

// A file of another producer, with its own information and XMP metadata:
// the new title shows in both, and what the run does not set stays.
TEST_F(VorlentAppendTest, NewTitleShowsInInformationAndMetadata) {
  std::string path = dir.file("gs.pdf");
  std::string output;
  ASSERT_TRUE(postscript_pdf(path,
                             "%!PS\n[ /Title (Old) /Creator (Old Creator) /Author (Old Author) /DOCINFO pdfmark\n"
                             "/Helvetica findfont 30 scalefont setfont 72 300 moveto (Old page) show showpage\n"));
  ASSERT_EQ(info_field(path, "Title"), "Old");
  std::string old = file_read(path);

  ASSERT_EQ(vorlent({"-t", "New", "-p", "1", "-o", path, input}, &output), 0) << output;
  EXPECT_EQ(file_read(path).compare(0, old.size(), old), 0);
  std::string qpdf;
  EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
  EXPECT_EQ(info_field(path, "Title"), "New");
  EXPECT_EQ(info_field(path, "Creator"), "Old Creator");
  EXPECT_EQ(info_field(path, "Author"), "Old Author");

  const std::string script =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "meta = pdf.open_metadata()\n"
      "print(meta.get('dc:title'), meta.get('dc:creator'), meta.get('pdf:Producer'), sep='|')\n";
  int status = pikepdf_run(script, {path}, &output);
  if (status < 0) {
    std::cout << "[  SKIPPED ] no Python with pikepdf: the metadata is not checked\n";
    return;
  }
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output.substr(0, output.find('|')), "New") << output;
  EXPECT_NE(output.find("Old Author"), std::string::npos) << output;
}

// Files of today's producers, with a cross-reference stream and object
// streams (qpdf) or from cairo: 1 and then 3 pages added, the old pages as
// they were.
TEST_F(VorlentAppendTest, FilesWithObjectStreamsTakePages) {
  std::string output;
  std::string marked = dir.file("marked.pdf");
  ASSERT_TRUE(marked_pdf(marked));
  const struct {
    const char* name;
    std::vector<std::string> make;  // the command that makes it from marked.pdf
  } producers[] = {
      {"object_streams.pdf", {"qpdf", "--object-streams=generate", marked}},
      {"cairo.pdf", {"pdftocairo", "-pdf", marked}},
  };
  for (const auto& producer : producers) {
    SCOPED_TRACE(producer.name);
    std::string path = dir.file(producer.name);
    std::vector<std::string> make = producer.make;
    make.push_back(path);
    ASSERT_EQ(test_support::run(make, &output), 0) << output;
    std::string original = dir.file(std::string("original_") + producer.name);
    file_write(original, file_read(path));
    ASSERT_EQ(page_count(path), 2);

    int pages = 2;
    for (int added : {1, 3}) {
      std::string before = file_read(path);
      std::vector<std::string> args = {"-p", "1", "-o", path};
      args.insert(args.end(), static_cast<size_t>(added), input);
      ASSERT_EQ(vorlent(args, &output), 0) << output;
      pages += added;
      EXPECT_EQ(file_read(path).compare(0, before.size(), before), 0) << "old bytes changed";
      std::string qpdf;
      EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
      EXPECT_EQ(page_count(path), pages);
      EXPECT_EQ(test_support::pdf_page_count(path), pages);
    }
    std::vector<std::string> sizes = page_sizes(path);
    ASSERT_EQ(sizes.size(), 6u);
    EXPECT_EQ(sizes, std::vector<std::string>({"612x792", "612x792", "144x72", "144x72", "144x72", "144x72"}));
    EXPECT_TRUE(page_render(original, 1) == page_render(path, 1)) << "old page renders differently";
    EXPECT_TRUE(page_render(original, 2) == page_render(path, 2)) << "old page renders differently";
  }
}

// Each refusal names its reason and the file; the file stays as it was.
TEST_F(VorlentAppendTest, OutputsThatCannotBeContinuedAreRefusedWithTheirReason) {
  std::string source = dir.file("source.pdf");
  ASSERT_TRUE(library_pdf(source, {{300, 200}}));
  std::string output;
  ASSERT_EQ(test_support::run({"qpdf", "--encrypt", "user", "owner", "256", "--", source, dir.file("encrypted.pdf")},
                              &output),
            0)
      << output;
  ASSERT_EQ(test_support::run({"qpdf", "--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--", source,
                               dir.file("rc4_no_user_password.pdf")},
                              &output),
            0)
      << output;
  file_write(dir.file("not_pdf.pdf"), "This is a text file, not a PDF at all.\n");
  std::string pdf = file_read(source);
  file_write(dir.file("cut.pdf"), pdf.substr(0, pdf.size() / 2));
  std::string broken_root = pdf;
  broken_root.replace(broken_root.find("/Pages "), 7, "/Xages ");
  file_write(dir.file("no_pages.pdf"), broken_root);

  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"encrypted.pdf", "cannot add pages to an encrypted PDF: %s.\n"},
      {"rc4_no_user_password.pdf", "cannot add pages to an encrypted PDF: %s.\n"},
      {"not_pdf.pdf", "cannot add pages to a file that is not a PDF: %s.\n"},
      {"cut.pdf", "cannot add pages to a damaged PDF: %s.\n"},
      {"no_pages.pdf", "cannot add pages to a damaged PDF: %s.\n"},
  };
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.name);
    std::string path = dir.file(refused.name);
    std::string before = file_read(path);
    EXPECT_EQ(vorlent({"-p", "1", "-o", path, input}, &output), 1);
    std::string expected = refused.message;
    expected.replace(expected.find("%s"), 2, path);
    EXPECT_NE(output.find(expected), std::string::npos) << output;
    EXPECT_EQ(output.find("cannot open output file"), std::string::npos) << output;
    EXPECT_EQ(file_read(path), before);
  }

  // A file that cannot be opened for writing is still reported as such.
  std::string locked = dir.file("read_only.pdf");
  file_write(locked, pdf);
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(vorlent({"-p", "1", "-o", locked, input}, &output), 1);
    EXPECT_NE(output.find("cannot open output file " + locked + ".\n"), std::string::npos) << output;
  }
}

// An append that cannot be written to the end (a file size limit, a full
// file system) fails with exit code 1 and leaves the old file byte for byte;
// once there is room again, an append to it works.
TEST_F(VorlentAppendTest, FailedAppendLeavesTheOldFile) {
  // A large existing file, so that the engine's own working files fit under
  // a limit just above its length; a noise page of about 40 KB to append.
  std::string large = dir.file("large.tif");
  ASSERT_NO_FATAL_FAILURE(grey_tiff(large, 600, 600, true));
  std::string noise = dir.file("noise.tif");
  ASSERT_NO_FATAL_FAILURE(grey_tiff(noise, 200, 200, true));
  std::string source = dir.file("source.pdf");
  std::string output;
  ASSERT_EQ(test_support::run(vorlent_args({"-o", source, large, input}), &output, vorlent_env()), 0) << output;
  std::string old = file_read(source);

  SmallTmpfs tmpfs(dir.file("small"), "1m");
  for (bool full_disk : {false, true}) {
    SCOPED_TRACE(full_disk ? "full tmpfs" : "file size limit");
    std::string path = dir.file("limited.pdf");
    std::vector<std::string> prefix = {"prlimit", "--fsize=" + std::to_string(old.size() + 64)};
    if (full_disk) {
      if (!tmpfs.mounted()) {
        std::cout << "[  SKIPPED ] a small tmpfs cannot be mounted here\n";
        continue;
      }
      path = dir.file("small/full.pdf");
      prefix.clear();
    }
    file_write(path, old);
    if (full_disk) space_fill(dir.file("small/filler"));
    {
      FileSizeGuard ignore_sigxfsz;
      ASSERT_TRUE(ignore_sigxfsz.active());
      output.clear();
      EXPECT_EQ(test_support::run(vorlent_args({"-p", "1", "-o", path, noise}, prefix), &output, vorlent_env()), 1)
          << output;
    }
    EXPECT_NE(output.find("cannot write output file " + path + ".\n"), std::string::npos) << output;
    std::string now = file_read(path);
    EXPECT_EQ(now.size(), old.size());
    EXPECT_TRUE(now == old) << "old bytes changed";

    if (full_disk) std::filesystem::remove(dir.file("small/filler"));
    output.clear();
    ASSERT_EQ(test_support::run(vorlent_args({"-p", "1", "-o", path, noise}), &output, vorlent_env()), 0) << output;
    EXPECT_EQ(page_count(path), 3);
    std::string qpdf;
    EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
  }
}

// Appends to one file at the same time take turns: every page of every run
// is in the result, which qpdf accepts.
TEST_F(VorlentAppendTest, AppendsAtTheSameTimeKeepEveryPage) {
  std::string path = dir.file("same.pdf");
  ASSERT_TRUE(library_pdf(path, {{300, 200}, {400, 300}}));
  constexpr int kRuns = 8;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::vector<pid_t> runs;
  for (int run = 0; run < kRuns; ++run) {
    const std::string log = dir.file("run" + std::to_string(run) + ".txt");
    runs.push_back(test_support::start(vorlent_args({"-p", "1", "-o", path, input}), vorlent_env(), log, log));
  }
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(test_support::wait_until(runs[run], deadline), 0)
        << file_read(dir.file("run" + std::to_string(run) + ".txt"));
  }
  EXPECT_EQ(page_count(path), 2 + kRuns);
  std::string qpdf;
  EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
}

}  // namespace

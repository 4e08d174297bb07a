// vorlent -p end to end: new pages before or after the pages of an existing
// output, and outputs that cannot be continued refused with exit code 1.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "append_support.h"

namespace {

class VorlentAppendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A grey 144 x 72 pixel TIFF at 72 dpi: one 144 x 72 point page.
    input = dir.file("input.tif");
    TIFF* tif = TIFFOpen(input.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 144);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 72);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 72);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<unsigned char> row(144);
    for (int x = 0; x < 144; ++x) row[x] = static_cast<unsigned char>(x);
    for (uint32_t y = 0; y < 72; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
  }

  int vorlent(const std::string& arguments, std::string* output) {
    return command_run("LUMETRA_ROOT=" + shell_quoted(dir.file("root")) + " " + shell_quoted(VORLENT_PATH) + " " +
                           arguments,
                       output);
  }

  TempDir dir;
  std::string input;
};

TEST_F(VorlentAppendTest, PagesGoBeforeOrAfterTheExistingOnes) {
  std::string output;
  std::string fresh = dir.file("fresh.pdf");
  ASSERT_EQ(vorlent("-o " + shell_quoted(fresh) + " " + shell_quoted(input), &output), 0) << output;
  std::vector<std::string> new_page = page_sizes(fresh);
  ASSERT_EQ(new_page.size(), 1u);

  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    std::string path = dir.file("existing" + std::to_string(mode) + ".pdf");
    ASSERT_TRUE(library_pdf(path, {{300, 200}, {400, 300}}));
    std::string old = file_read(path);
    ASSERT_EQ(vorlent("-p " + std::to_string(mode) + " -o " + shell_quoted(path) + " " + shell_quoted(input) + " " +
                          shell_quoted(input),
                      &output),
              0)
        << output;
    std::string pdf = file_read(path);
    EXPECT_EQ(pdf.compare(0, old.size(), old), 0);
    std::string qpdf;
    EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
    std::vector<std::string> expected = {"300x200", "400x300"};
    expected.insert(mode == 0 ? expected.begin() : expected.end(), 2, new_page[0]);
    EXPECT_EQ(page_sizes(path), expected);
    // The old outline stays; the bookmarks of the new pages are not added.
    EXPECT_NE(newest_object(pdf, 2).find("/Outlines"), std::string::npos);
  }
}

TEST_F(VorlentAppendTest, OutputsThatCannotBeContinuedAreRefused) {
  std::string source = dir.file("source.pdf");
  ASSERT_TRUE(library_pdf(source, {{300, 200}}));
  std::string output;
  ASSERT_EQ(command_run("qpdf --object-streams=generate " + shell_quoted(source) + " " +
                            shell_quoted(dir.file("xref_stream.pdf")),
                        &output),
            0)
      << output;
  ASSERT_EQ(command_run("qpdf --encrypt user owner 256 -- " + shell_quoted(source) + " " +
                            shell_quoted(dir.file("encrypted.pdf")),
                        &output),
            0)
      << output;
  file_write(dir.file("not_pdf.pdf"), "This is a text file, not a PDF at all.\n");

  for (const char* name : {"xref_stream.pdf", "encrypted.pdf", "not_pdf.pdf"}) {
    SCOPED_TRACE(name);
    std::string path = dir.file(name);
    std::string before = file_read(path);
    EXPECT_EQ(vorlent("-p 1 -o " + shell_quoted(path) + " " + shell_quoted(input), &output), 1);
    EXPECT_NE(output.find("cannot open output file " + path + ".\n"), std::string::npos) << output;
    EXPECT_EQ(file_read(path), before);
  }
}

}  // namespace

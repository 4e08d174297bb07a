// JPEG data and PNG IDAT data reach an output file through a copy inside the
// kernel; everywhere else (a pipe, an appended file) they are read and
// written. Both ways must write the same bytes, and a write that fails on
// the way must fail the document.
#include "tests/images/fixtures.h"

#include "pdfwriter/pdfwriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <future>

namespace {

class ImageCopy : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> inputs;

  // Two JPEGs and a PNG of many IDAT chunks, each placed more than once, so
  // that kernel copies and ordinary writes take turns in one file.
  void SetUp() override {
    JpegSpec jpeg;
    ASSERT_TRUE(jpeg_write(dir / "a.jpg", raster_rgb(120, 90), jpeg));
    ASSERT_TRUE(jpeg_write(dir / "b.jpg", raster_noise(400, 300, 7), jpeg));
    // Noise does not compress: some 50 KB of IDAT in 8 KB chunks.
    ASSERT_TRUE(png_write(dir / "c.png", raster_noise(230, 220, 3), PngSpec{}));
    std::string png = file_read(dir / "c.png");
    ASSERT_GE(test_support::count_of(png, "IDAT"), 4u);
    inputs = {{"jpeg", dir / "a.jpg"},
              {"png", dir / "c.png"},
              {"jpeg", dir / "b.jpg"},
              {"png", dir / "c.png"},
              {"jpeg", dir / "a.jpg"}};
  }

  // Writes every input as a page of doc (open already) and closes it.
  void write_pages(PdfDoc* doc) {
    for (const auto& [type, file] : inputs) {
      int image = image_open_file(doc, type.c_str(), file.c_str(), "", 0);
      ASSERT_GE(image, 0) << file;
      page_begin(doc, 300, 300);
      image_place(doc, image, 0, 0, 1.0f);
      image_close(doc, image);
      page_end(doc);
    }
    doc_close(doc);
  }
};

// The file without its /ID line, which names the output and differs per run.
std::string without_id(std::string bytes) {
  size_t at = bytes.find("/ID[<");
  if (at != std::string::npos) bytes.erase(at, bytes.find('\n', at) - at);
  return bytes;
}

uint32_t be32(const std::string& bytes, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::string chunk(const std::string& type, const std::string& data) {
  std::string out;
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
  out += type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(crc >> shift));
  return out;
}

// The PNG with its IDAT data cut into chunks of the sizes next_size gives
// (the last takes what is left), as encoders with other buffer sizes write
// them. *idat gets the data.
std::string png_rechunk(const std::string& png, const std::function<size_t(size_t index)>& next_size,
                        std::string* idat) {
  std::string head = png.substr(0, 8), tail;
  idat->clear();
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IDAT")
      *idat += png.substr(at + 8, length);
    else
      (idat->empty() ? head : tail) += png.substr(at, length + 12);
    at += length + 12;
  }
  std::string out = head;
  size_t done = 0;
  for (size_t index = 0; done < idat->size(); ++index) {
    const size_t size = std::min(next_size(index), idat->size() - done);
    out += chunk("IDAT", idat->substr(done, size));
    done += size;
  }
  return out + tail;
}

TEST_F(ImageCopy, FileAndPipeGetTheSameBytes) {
  PdfDoc* doc = doc_create();
  ASSERT_EQ(doc_open_file(doc, (dir / "file.pdf").c_str()), 1);
  write_pages(doc);
  EXPECT_FALSE(doc_failed(doc));
  doc_delete(doc);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto drained = std::async(std::launch::async, [fd = ends[0]] {
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
  });
  doc = doc_create();
  ASSERT_EQ(doc_open_fd(doc, ends[1], "pipe"), 1);
  write_pages(doc);
  EXPECT_FALSE(doc_failed(doc));
  doc_delete(doc);
  std::string piped = drained.get();

  std::string written = file_read(dir / "file.pdf");
  ASSERT_FALSE(piped.empty());
  std::string a = without_id(written), b = without_id(piped);
  size_t differ =
      std::mismatch(a.begin(), a.begin() + static_cast<long>(std::min(a.size(), b.size())), b.begin()).first -
      a.begin();
  EXPECT_TRUE(a == b) << "file " << a.size() << " bytes, pipe " << b.size() << " bytes, first difference at " << differ;
  std::string report;
  EXPECT_TRUE(test_support::qpdf_check(dir / "file.pdf", &report)) << report;
  // Every JPEG is in the file as it is on disk.
  EXPECT_EQ(test_support::count_of(written, file_read(dir / "a.jpg")), 2u);
  EXPECT_EQ(test_support::count_of(written, file_read(dir / "b.jpg")), 1u);
}

TEST_F(ImageCopy, AppendedPagesGetTheImagesWhole) {
  std::string path = dir / "append.pdf";
  PdfDoc* doc = doc_create();
  ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
  page_begin(doc, 100, 100);
  page_end(doc);
  doc_close(doc);
  ASSERT_EQ(doc_open_append(doc, path.c_str(), 1), 1);
  write_pages(doc);
  EXPECT_FALSE(doc_failed(doc));
  doc_delete(doc);

  std::string report;
  EXPECT_TRUE(test_support::qpdf_check(path, &report)) << report;
  EXPECT_EQ(test_support::pdf_page_count(path), 6);
  EXPECT_EQ(test_support::count_of(file_read(path), file_read(dir / "a.jpg")), 2u);
}

// The IDAT data go out whole and in order however the file cuts them into
// chunks: chunk heads and data across the ends of the blocks the file is
// read in (a mebibyte), empty chunks, and more chunks than one write takes.
TEST_F(ImageCopy, PngDataWholeWhateverTheChunks) {
  const std::string png_path = dir / "big.png";
  // Noise does not compress: over a mebibyte of IDAT data.
  ASSERT_TRUE(png_write(png_path, raster_noise(1100, 1000, 5), PngSpec{}));
  const std::string png = file_read(png_path);
  const size_t kBlock = 1024 * 1024;
  // Signature, IHDR, then the first chunk's length and type.
  const size_t first_data = 8 + 25 + 8;
  struct Case {
    const char* name;
    std::function<size_t(size_t)> size;
  };
  const Case cases[] = {
      {"head across the block end", [&](size_t i) { return i == 0 ? kBlock - first_data - 6 : 8192; }},
      {"data ending at the block end", [&](size_t i) { return i == 0 ? kBlock - first_data : 8192; }},
      {"one chunk", [](size_t) { return size_t{1} << 30; }},
      {"small and empty chunks", [](size_t i) { return i % 7 == 3 ? 0 : 37 + (i * 101) % 300; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string idat;
    const std::string rechunked = png_rechunk(png, c.size, &idat);
    ASSERT_GT(idat.size(), kBlock);
    ASSERT_TRUE(test_support::write_file(png_path, rechunked));
    inputs = {{"jpeg", dir / "a.jpg"}, {"png", png_path}, {"png", png_path}};
    PdfDoc* doc = doc_create();
    ASSERT_EQ(doc_open_file(doc, (dir / "chunks.pdf").c_str()), 1);
    write_pages(doc);
    EXPECT_FALSE(doc_failed(doc));
    doc_delete(doc);
    const std::string written = file_read(dir / "chunks.pdf");
    EXPECT_EQ(test_support::count_of(written, idat + "endstream"), 2u);
    std::string report;
    EXPECT_TRUE(test_support::qpdf_check(dir / "chunks.pdf", &report)) << report;
  }
}

// A PNG cut short in its IDAT data is still refused, and one whose JPEG
// data end early keeps what there is: as with reads and writes.
TEST_F(ImageCopy, ShortInputsAsBefore) {
  std::string png = file_read(dir / "c.png");
  ASSERT_TRUE(test_support::write_file(dir / "cut.png", png.substr(0, png.size() / 2)));
  std::string jpeg = file_read(dir / "b.jpg");
  ASSERT_TRUE(test_support::write_file(dir / "cut.jpg", jpeg.substr(0, jpeg.size() / 2)));

  PdfDoc* doc = doc_create();
  ASSERT_EQ(doc_open_file(doc, (dir / "short.pdf").c_str()), 1);
  EXPECT_LT(image_open_file(doc, "png", (dir / "cut.png").c_str(), "", 0), 0);
  int image = image_open_file(doc, "jpeg", (dir / "cut.jpg").c_str(), "", 0);
  ASSERT_GE(image, 0);
  page_begin(doc, 400, 300);
  image_place(doc, image, 0, 0, 1.0f);
  image_close(doc, image);
  page_end(doc);
  doc_close(doc);
  EXPECT_FALSE(doc_failed(doc));
  doc_delete(doc);
  std::string written = file_read(dir / "short.pdf");
  EXPECT_NE(written.find(jpeg.substr(0, jpeg.size() / 2) + "endstream"), std::string::npos);
}

// The output cannot grow past a size limit or a full disk: the document
// fails instead of reporting success over a cut file.
TEST_F(ImageCopy, WriteFailureFailsTheDocument) {
  const long kRoom = 16 * 1024;
  ASSERT_GT(file_read(dir / "b.jpg").size(), static_cast<size_t>(3 * kRoom));
  struct Case {
    const char* name;
    std::string output;
  };
  std::vector<Case> cases;
  test_support::SmallTmpfs disk(dir / "disk", std::to_string(kRoom));
  if (disk.mounted()) cases.push_back({"full disk", dir / "disk/out.pdf"});
  cases.push_back({"size limit", dir / "limited.pdf"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<test_support::FileSizeGuard> guard;
    if (std::string(c.name) == "size limit") {
      guard = std::make_unique<test_support::FileSizeGuard>(kRoom);
      if (!guard->active()) continue;
    }
    for (const auto& [type, file] : {std::make_pair("jpeg", dir / "b.jpg"), std::make_pair("png", dir / "c.png")}) {
      SCOPED_TRACE(type);
      PdfDoc* doc = doc_create();
      ASSERT_EQ(doc_open_file(doc, c.output.c_str()), 1);
      int image = image_open_file(doc, type, file.c_str(), "", 0);
      // The JPEG is larger than the output buffer: its write fails at once.
      if (std::string(type) == "jpeg") {
        EXPECT_TRUE(doc_failed(doc));
      }
      if (image >= 0) image_close(doc, image);
      doc_close(doc);
      EXPECT_TRUE(doc_failed(doc));
      doc_delete(doc);
    }
  }
}

}  // namespace

/*
 * Writes a TiffFixture to disk through libtiff as a single-sample image. All tags are set first.
 * Then each row is zeroed, handed to the fixture's fill callback if there is one, and written as
 * the next scanline in order.
 */
#include "tests/support/tiff_fixture.h"

#include <tiffio.h>

#include <vector>

namespace test_support {

bool tiff_fixture_write(const std::string& path, const TiffFixture& fixture) {
  // Bad sizes or depths are refused before TIFFOpen, so no file is created for them.
  if (fixture.width == 0 || fixture.height == 0 || (fixture.bits != 1 && fixture.bits != 8)) return false;
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, fixture.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, fixture.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, fixture.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, fixture.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, fixture.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (fixture.xres > 0 && fixture.yres > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, fixture.xres);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, fixture.yres);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // One strip holding every row.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, fixture.height);
  // 1-bit rows are packed and rounded up: width 16 gives 2 bytes, width 10 also 2; 8-bit rows use
  // one byte per pixel.
  const size_t bytes = fixture.bits == 1 ? (fixture.width + 7) / 8 : fixture.width;
  std::vector<uint8_t> row(bytes);
  bool ok = true;
  for (uint32_t y = 0; y < fixture.height && ok; ++y) {
    std::fill(row.begin(), row.end(), 0);
    if (fixture.fill) fixture.fill(y, row.data(), bytes);
    // The loop stops at the first failed scanline, and the file is still closed and left in place.
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace test_support

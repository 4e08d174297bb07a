// Small image files for the desktop suites: TIFF through libtiff, JPEG
// through Qt. Each page's width tells the images apart in the PDF.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <string>
#include <tiffio.h>

namespace desktop_test {

// A bilevel TIFF of width x 40 pixels at 72 dpi, so the PDF page is width
// points wide.
inline bool writeTiff(const std::string& path, int width) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  const uint32_t height = 40;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  std::string row(static_cast<size_t>((width + 7) / 8), '\x0F');
  for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
  TIFFClose(tif);
  return true;
}

// A colour JPEG of width x 40 pixels at 72 dpi.
inline bool writeJpeg(const QString& path, int width) {
  QImage image(width, 40, QImage::Format_RGB32);
  image.fill(QColor(200, 120, 40));
  image.setDotsPerMeterX(2835);  // 72 dpi
  image.setDotsPerMeterY(2835);
  return image.save(path, "JPEG");
}

}  // namespace desktop_test

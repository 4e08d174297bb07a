// Writes one scanned page to a file: TIFF through libtiff (Group 4 for line
// art, LZW for 8-bit samples, Deflate for 16-bit samples) or BMP, with the
// scanner's resolution.
#pragma once

#include <QByteArray>
#include <QString>

// A scanned page as the scanner delivers it: rows of bytesPerLine bytes,
// samples of depth bits (1, 8 or 16; 16-bit samples in host order), one
// channel (gray; at depth 1 a set bit is black) or three (RGB).
struct PageImage {
  int width = 0;
  int height = 0;
  int depth = 8;
  int channels = 1;
  int bytesPerLine = 0;
  double xResolution = 0;  // dots per inch, 0 when unknown
  double yResolution = 0;
  QByteArray data;
};

// False with the reason in error.
bool WritePageTiff(const PageImage& page, const QString& path, QString* error);
bool WritePageBmp(const PageImage& page, const QString& path, QString* error);

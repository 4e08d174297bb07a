// Page files of a scan.
#include "desktop/page_image_writer.h"

#include <QFile>
#include <QImage>
#include <cstring>
#include <tiffio.h>

namespace {

// Accepts only one or three channels at depth 1, 8 or 16, and only a buffer that holds every row,
// because both writers index rows by bytesPerLine without further checks. rowBytes rounds bits up
// to whole bytes: a 1-bit gray page 1001 pixels wide needs (1001 + 7) / 8 = 126 bytes. qint64
// keeps width × channels × depth from overflowing int.
bool pageIsConsistent(const PageImage& page, QString* error) {
  const bool known =
      (page.channels == 1 || page.channels == 3) && (page.depth == 1 || page.depth == 8 || page.depth == 16);
  const qint64 rowBytes = (qint64(page.width) * page.channels * page.depth + 7) / 8;
  if (!known || page.width <= 0 || page.height <= 0 || page.bytesPerLine < rowBytes ||
      page.data.size() < qint64(page.bytesPerLine) * page.height) {
    if (error) *error = QStringLiteral("The scanner delivered an image of an unsupported kind.");
    return false;
  }
  return true;
}

// The page with 8-bit samples: 1-bit samples become 0 (black) or 255, 16-bit
// samples keep their high byte. Rows are packed.
QByteArray eightBitSamples(const PageImage& page) {
  // Counts samples, not pixels: an RGB row of 100 pixels has 300.
  const int samples = page.width * page.channels;
  QByteArray result(qsizetype(samples) * page.height, '\0');
  for (int y = 0; y < page.height; ++y) {
    const auto* row = reinterpret_cast<const uchar*>(page.data.constData()) + qsizetype(y) * page.bytesPerLine;
    auto* out = reinterpret_cast<uchar*>(result.data()) + qsizetype(y) * samples;
    for (int i = 0; i < samples; ++i) {
      if (page.depth == 1) {
        // Sample i of a packed row sits in byte i / 8, most significant bit first, so i = 10 reads
        // byte 1 shifted right by 5.
        out[i] = (row[i / 8] >> (7 - i % 8)) & 1 ? 0 : 255;
      } else if (page.depth == 16) {
        uint16_t value = 0;
        // memcpy reads the two bytes without needing an aligned uint16_t in the row.
        std::memcpy(&value, row + 2 * i, 2);
        out[i] = uchar(value >> 8);
      } else {
        out[i] = row[i];
      }
    }
  }
  return result;
}

}  // namespace

// Validates the page, picks the rows to write, sets the tags, writes each row as a scanline and
// then the directory; every failure after validation gives the same message naming the path.
bool WritePageTiff(const PageImage& page, const QString& path, QString* error) {
  if (!pageIsConsistent(page, error)) return false;
  // Line art in colour is rare; it is written as 8-bit colour.
  const bool expand = page.depth == 1 && page.channels == 3;
  // Only colour line art is converted. eightBitSamples turns each bit into 0 or 255 and packs the
  // rows at width × 3 bytes, which is why depth becomes 8 and bytesPerLine becomes width × 3.
  const QByteArray expanded = expand ? eightBitSamples(page) : QByteArray();
  const int depth = expand ? 8 : page.depth;
  const int bytesPerLine = expand ? page.width * 3 : page.bytesPerLine;
  // A reference to either the expanded copy or the page's buffer; expanded lives to the end of the
  // function, so the reference stays valid.
  const QByteArray& data = expand ? expanded : page.data;

  // QFile::encodeName gives the path in the local file-system encoding that libtiff's byte-string
  // open expects.
  TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tiff) {
    if (error) *error = QStringLiteral("The page file %1 cannot be written.").arg(path);
    return false;
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(depth));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(page.channels));
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (page.channels == 3) {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  } else {
    // MINISWHITE makes a set bit black, matching the scanner's 1-bit gray data, so the bits are
    // written unchanged.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, depth == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  }
  if (depth == 1) {
    // Group 4 is a bilevel compression, so it is used only at depth 1; the whole page goes into
    // one strip.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
  } else {
    // The horizontal predictor stores differences between neighbouring samples before LZW or
    // Deflate compress them.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, depth == 8 ? COMPRESSION_LZW : COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // TIFFDefaultStripSize works from the fields already set, so it has to come after the width,
    // depth and sample tags.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  }
  // Written only when both are known; RESUNIT_INCH matches PageImage's dots per inch.
  if (page.xResolution > 0 && page.yResolution > 0) {
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(page.xResolution));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(page.yResolution));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  bool ok = true;
  QByteArray row;
  for (int y = 0; y < page.height && ok; ++y) {
    // libtiff may change the buffer it is given (byte swapping, predictor).
    row = data.mid(qsizetype(y) * bytesPerLine, bytesPerLine);
    ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
  }
  // The directory is written only if every scanline succeeded; TIFFClose runs either way, and a
  // partly written file is not removed.
  ok = ok && TIFFWriteDirectory(tiff);
  TIFFClose(tiff);
  if (!ok && error) *error = QStringLiteral("The page file %1 cannot be written.").arg(path);
  return ok;
}

bool WritePageBmp(const PageImage& page, const QString& path, QString* error) {
  if (!pageIsConsistent(page, error)) return false;
  QImage image;
  // Packed gray line art is copied bit for bit; the colour table maps index 0 to white and 1 to
  // black, matching the scanner's rule that a set bit is black.
  if (page.depth == 1 && page.channels == 1) {
    image = QImage(page.width, page.height, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    const int rowBytes = (page.width + 7) / 8;
    for (int y = 0; y < page.height; ++y) {
      // Only the packed (width + 7) / 8 bytes are copied per row, because QImage's scan lines have
      // their own stride, which need not equal bytesPerLine.
      std::memcpy(image.scanLine(y), page.data.constData() + qsizetype(y) * page.bytesPerLine, size_t(rowBytes));
    }
  } else {
    // Every other kind, including colour line art and 16-bit pages, is first reduced to packed
    // 8-bit samples.
    const QByteArray samples = eightBitSamples(page);
    const int rowBytes = page.width * page.channels;
    image = QImage(page.width, page.height, page.channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    for (int y = 0; y < page.height; ++y) {
      std::memcpy(image.scanLine(y), samples.constData() + qsizetype(y) * rowBytes, size_t(rowBytes));
    }
  }
  if (page.xResolution > 0 && page.yResolution > 0) {
    // QImage keeps resolution in dots per metre: 300 dpi / 0.0254 rounds to 11811.
    image.setDotsPerMeterX(qRound(page.xResolution / 0.0254));
    image.setDotsPerMeterY(qRound(page.yResolution / 0.0254));
  }
  // isNull catches an image that could not be allocated at this size; "BMP" fixes the format
  // whatever the path's suffix.
  if (image.isNull() || !image.save(path, "BMP")) {
    if (error) *error = QStringLiteral("The page file %1 cannot be written.").arg(path);
    return false;
  }
  return true;
}

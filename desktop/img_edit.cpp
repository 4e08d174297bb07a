// The image view.
#include "desktop/img_edit.h"

#include "common/image_limits.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QScrollBar>
#include <tiffio.h>

#include <algorithm>
#include <cmath>

namespace {

// Dots per inch from a resolution in the given TIFF unit; 0 when unknown.
double tiffDotsPerInch(float value, uint16_t unit) {
  // !(value > 0) rejects 0, negatives and NaN. Centimetre values are converted: 80 dots per cm
  // gives 203.2 dpi.
  if (!(value > 0) || !std::isfinite(value)) return 0;
  return unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
}

// The first page of a TIFF file as 32-bit pixels, with its resolutions.
QImage readTiff(const QString& path, double* xResolution, double* yResolution) {
  // The warning handler is replaced for the whole process, not just for this file.
  TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tiff) return QImage();
  QImage image;
  uint32_t width = 0;
  uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  // The limits are checked before allocating, and the byte count is a 64-bit product: 40000 x
  // 40000 x 4 would overflow 32 bits.
  const bool sizeOk = width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide &&
                      uint64_t(width) * height * 4 <= kImageMaxDecodedBytes;
  if (sizeOk) {
    // A 32-bit QImage has rows of exactly width*4 bytes laid end to end, which is the raster
    // layout libtiff fills.
    image = QImage(int(width), int(height), QImage::Format_ARGB32);
    // A failed allocation or a failed read both end in a null image.
    if (!image.isNull() && !TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t*>(image.bits()),
                                                      ORIENTATION_TOPLEFT, 0)) {
      image = QImage();
    }
  }
  if (!image.isNull()) {
    // libtiff gives ABGR words; Qt wants ARGB.
    image = image.rgbSwapped();
    float x = 0;
    float y = 0;
    uint16_t unit = RESUNIT_INCH;
    // A missing unit tag gives the TIFF default of inches.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    // A missing resolution tag leaves the caller's value, which Display has set to 0.
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x)) *xResolution = tiffDotsPerInch(x, unit);
    if (TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y)) *yResolution = tiffDotsPerInch(y, unit);
    // Without a unit the values give no dots per inch, so both are reported as 0 and no axis is
    // stretched.
    if (unit == RESUNIT_NONE) *xResolution = *yResolution = 0;
  }
  TIFFClose(tiff);
  return image;
}

bool isTiff(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(4);
  // These are the classic and the big TIFF signatures, in little- and big-endian byte order.
  return head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4) || head == QByteArray("II+\0", 4) ||
         head == QByteArray("MM\0+", 4);
}

}  // namespace

CImgEdit::CImgEdit(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // The area around a smaller image is filled with the palette's dark colour.
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
}

bool CImgEdit::Display() {
  // The state is cleared first, so a failed load leaves an empty view with zero resolutions.
  m_image = QImage();
  m_xResolution = m_yResolution = 0;
  if (isTiff(m_path)) {
    m_image = readTiff(m_path, &m_xResolution, &m_yResolution);
  } else {
    QImageReader reader(m_path);
    // Auto-transform applies the file's stored orientation, so the image is shown upright.
    reader.setAutoTransform(true);
    if (reader.read(&m_image)) {
      // Dots per metre become dots per inch: 8000 gives 203.2.
      m_xResolution = m_image.dotsPerMeterX() * 0.0254;
      m_yResolution = m_image.dotsPerMeterY() * 0.0254;
    }
  }
  updateScrollBars();
  // Every newly displayed image starts at its top-left corner.
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  viewport()->update();
  return !m_image.isNull();
}

void CImgEdit::setZoom(double percent) {
  // 0, negative values and NaN are ignored.
  if (!(percent > 0)) return;
  m_zoom = percent;
  updateScrollBars();
  viewport()->update();
}

double CImgEdit::scaleX() const {
  const double finest = std::max(m_xResolution, m_yResolution);
  // Only the axis with the lower resolution is stretched. For a 204x98 dpi fax, x keeps 1 and y
  // gets 204/98 ≈ 2.08, so at 100% a 1000x1000-pixel page is drawn 1000 x 2082. If either
  // resolution is unknown, both keep 1.
  const double stretch = m_xResolution > 0 && m_yResolution > 0 ? finest / m_xResolution : 1.0;
  return m_zoom / 100.0 * stretch;
}

double CImgEdit::scaleY() const {
  const double finest = std::max(m_xResolution, m_yResolution);
  const double stretch = m_xResolution > 0 && m_yResolution > 0 ? finest / m_yResolution : 1.0;
  return m_zoom / 100.0 * stretch;
}

QSize CImgEdit::displayedSize() const {
  if (m_image.isNull()) return QSize();
  // Each side is at least 1 pixel, so a tiny zoom never gives an empty size to scale to.
  return QSize(std::max(1, int(std::lround(m_image.width() * scaleX()))),
               std::max(1, int(std::lround(m_image.height() * scaleY()))));
}

void CImgEdit::updateScrollBars() {
  const QSize shown = displayedSize();
  const QSize room = viewport()->size();
  // The range is how far the drawn image overhangs the view, and 0 when it fits. For example, 2082
  // rows in a 600-pixel view scroll over 0..1482.
  horizontalScrollBar()->setRange(0, std::max(0, shown.width() - room.width()));
  horizontalScrollBar()->setPageStep(room.width());
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setRange(0, std::max(0, shown.height() - room.height()));
  verticalScrollBar()->setPageStep(room.height());
  verticalScrollBar()->setSingleStep(20);
}

void CImgEdit::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The view's size sets the scroll ranges, so they are recomputed after each resize.
  updateScrollBars();
}

// The scroll area does not move the content itself. paintEvent reads the scroll bar values, so a
// repaint is enough.
void CImgEdit::scrollContentsBy(int, int) { viewport()->update(); }

void CImgEdit::paintEvent(QPaintEvent*) {
  if (m_image.isNull()) return;
  QPainter painter(viewport());
  const QSize shown = displayedSize();
  const QSize room = viewport()->size();
  // Centred when smaller than the view, scrolled otherwise.
  const double left =
      shown.width() < room.width() ? (room.width() - shown.width()) / 2 : -horizontalScrollBar()->value();
  const double top =
      shown.height() < room.height() ? (room.height() - shown.height()) / 2 : -verticalScrollBar()->value();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.translate(left, top);
  // The scale maps image pixels onto displayedSize, so zoom, stretch and rounding all come from
  // one place.
  painter.scale(double(shown.width()) / m_image.width(), double(shown.height()) / m_image.height());
  painter.drawImage(QPointF(0, 0), m_image);
}

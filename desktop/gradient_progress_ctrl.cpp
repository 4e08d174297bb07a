// The gradient progress bar.
#include "desktop/gradient_progress_ctrl.h"

#include <QPainter>
#include <cstdlib>

namespace {

// The band count is the largest per-channel difference, and at least 1, so neighbouring bands
// differ by at most one level in any channel and equal colours never divide by zero. From yellow
// (255,255,0) to blue (0,0,255) this gives 255 bands.
int bandCount(const QColor& start, const QColor& end) {
  return std::max({std::abs(end.red() - start.red()), std::abs(end.green() - start.green()),
                   std::abs(end.blue() - start.blue()), 1});
}

// This is integer interpolation. Band 0 gives from, and the last band stops one step short of to.
// For example, red 255 to 0 over 255 bands at band 100 gives 255 + (-255)*100/255 = 155.
int blend(int from, int to, int band, int bands) { return from + (to - from) * band / bands; }

QColor colorOfBand(const QColor& start, const QColor& end, int band, int bands) {
  return QColor(blend(start.red(), end.red(), band, bands), blend(start.green(), end.green(), band, bands),
                blend(start.blue(), end.blue(), band, bands));
}

}  // namespace

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(true);
}

QColor CGradientProgressCtrl::bandColor(int x) const {
  const int bands = bandCount(m_start, m_end);
  // x is mapped in proportion to the full width and then clamped. An x outside the widget, or a
  // zero width, still yields a valid band.
  const int band = std::clamp(width() > 0 ? x * bands / width() : 0, 0, bands - 1);
  return colorOfBand(m_start, m_end, band, bands);
}

void CGradientProgressCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  const int span = maximum() - minimum();
  // At the minimum or maximum only the button face is drawn, with no fill and no text. A span of
  // zero or less also keeps the divisions below from dividing by zero.
  if (span <= 0 || value() <= minimum() || value() >= maximum()) return;

  const int full = width();
  // The product is taken in 64 bits so that width times value cannot overflow. For example, width
  // 200 and value 30 in 0..100 gives 60 filled pixels.
  const int filled = static_cast<int>(static_cast<qint64>(full) * (value() - minimum()) / span);
  const int bands = bandCount(m_start, m_end);
  for (int band = 0; band < bands; ++band) {
    // Band edges come from the full width, not from the filled part. Each colour therefore stays
    // at a fixed place and is uncovered as progress grows, and the band that straddles the filled
    // edge is cut there.
    const int left = static_cast<int>(static_cast<qint64>(full) * band / bands);
    const int right = std::min(filled, static_cast<int>(static_cast<qint64>(full) * (band + 1) / bands));
    if (left >= filled) break;
    // When the widget is narrower than the band count, some bands are zero pixels wide and are
    // skipped.
    if (right > left)
      painter.fillRect(QRect(left, 0, right - left, height()), colorOfBand(m_start, m_end, band, bands));
  }
  if (isTextVisible()) {
    painter.setPen(Qt::white);
    // The text is rounded to a whole percent. For example, value 1 in 0..3 shows "33%".
    const double percent = 100.0 * (value() - minimum()) / span;
    painter.drawText(rect(), Qt::AlignCenter, QString::asprintf("%.0f%%", percent));
  }
}

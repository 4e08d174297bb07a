// Flat icon buttons.
#include "desktop/icon_button.h"

#include <QPainter>
#include <qdrawutil.h>

namespace {
// These layout constants are shared by sizeHint and paintEvent, so the size asked for fits what is
// drawn; change them together.
const int kIconSize = 32;
const int kMargin = 4;
const int kGap = 6;
}  // namespace

CIconButton::CIconButton(const QIcon& icon, const QString& text, QWidget* parent) : QToolButton(parent) {
  setIcon(icon);
  setText(text);
  setIconSize(QSize(kIconSize, kIconSize));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setAutoRaise(true);
  // Hover tracking makes enter and leave events arrive, so the raised look follows the pointer.
  // NoFocus keeps the button out of keyboard focus.
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
}

void CIconButton::setHighlightColor(const QColor& color) {
  m_highlight = color;
  update();
}

// A disabled button is never hot, even under the pointer or while held.
bool CIconButton::isHot() const { return isEnabled() && (underMouse() || isDown()); }

QSize CIconButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // Mnemonic markers are removed because the text is drawn with TextShowMnemonic, which turns them
  // into underlines instead of drawing them.
  const int textWidth = metrics.horizontalAdvance(QString(text()).remove(QLatin1Char('&')));
  // Width is left margin + icon + gap + text + two margins: a 60-pixel caption gives 4+32+6+60+8 =
  // 110. Height is the taller of icon and font, plus 8.
  return QSize(kMargin + kIconSize + kGap + textWidth + 2 * kMargin,
               std::max(kIconSize, metrics.height()) + 2 * kMargin);
}

void CIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool hot = isHot();
  painter.fillRect(rect(), hot ? m_highlight : palette().color(QPalette::Button));
  // A one-pixel raised frame marks the hot state.
  if (hot) qDrawShadePanel(&painter, rect(), palette(), /*sunken=*/false, 1);

  const QRect iconRect(kMargin, (height() - kIconSize) / 2, kIconSize, kIconSize);
  icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  // QRect::right() is left+width-1, so the text starts at 4+31+6 = 41 and leaves a right margin of
  // kMargin.
  const QRect textRect(iconRect.right() + kGap, 0, width() - iconRect.right() - kGap - kMargin, height());
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
}

void CIconButton::enterEvent(QEnterEvent* event) {
  QToolButton::enterEvent(event);
  // The painted look depends on underMouse, which changes here, so a repaint is requested after
  // the base handling.
  update();
}

void CIconButton::leaveEvent(QEvent* event) {
  QToolButton::leaveEvent(event);
  // This mirrors enterEvent so that the button drops back to flat when the pointer leaves.
  update();
}

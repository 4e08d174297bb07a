// A flat command button with a 32x32 icon beside its caption. While the
// pointer is over it, or while it is pressed, it is drawn raised on its
// highlight colour; otherwise flat on the button face.
#pragma once

#include <QColor>
#include <QToolButton>

class CIconButton : public QToolButton {
  Q_OBJECT

 public:
  CIconButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

  void setHighlightColor(const QColor& color);
  QColor highlightColor() const { return m_highlight; }

  // True while the button is drawn raised.
  bool isHot() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor m_highlight{220, 220, 220};
};

// A progress bar whose filled part is a gradient from yellow at the left to
// blue at the full width, with the percentage centred in white. At the
// lowest and the highest position the whole bar shows the button face.
#pragma once

#include <QColor>
#include <QProgressBar>

class CGradientProgressCtrl : public QProgressBar {
  Q_OBJECT

 public:
  explicit CGradientProgressCtrl(QWidget* parent = nullptr);

  // The colour of the band at x of the full width, in as many bands as the
  // largest difference of the two colours' red, green or blue values.
  QColor bandColor(int x) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_start{255, 255, 0};
  QColor m_end{0, 0, 255};
};

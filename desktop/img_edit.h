// The image view above the file list: shows an image file at a zoom in
// percent.
#pragma once

#include <QFrame>

class CImgEdit : public QFrame {
  Q_OBJECT

 public:
  explicit CImgEdit(QWidget* parent = nullptr);

  double zoom() const { return m_zoom; }
  void setZoom(double percent);

 private:
  double m_zoom = 100.0;
};

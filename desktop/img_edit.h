// The image view above the file list: shows the first page of an image file
// at a zoom in percent, scrolled when it is larger than the view. A page
// whose horizontal and vertical resolutions differ (a 204x98 dpi fax) is
// drawn in its real proportions: the axis of the lower resolution is
// stretched to the higher one.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QSize>
#include <QString>

class CImgEdit : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit CImgEdit(QWidget* parent = nullptr);

  // The file that Display shows.
  const QString& imagePath() const { return m_path; }
  void setImagePath(const QString& path) { m_path = path; }

  // Loads the file named by imagePath (TIFF through libtiff, the first page;
  // other formats through Qt's readers) and shows it. When the file cannot
  // be read the view is left empty and false is returned.
  bool Display();

  double zoom() const { return m_zoom; }
  // A zoom of 0 or less is ignored.
  void setZoom(double percent);

  // The image shown (null when none), its resolutions in dots per inch (0
  // when the file names none) and the size it is drawn at.
  const QImage& image() const { return m_image; }
  double xResolution() const { return m_xResolution; }
  double yResolution() const { return m_yResolution; }
  QSize displayedSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // The drawing scale of each axis.
  double scaleX() const;
  double scaleY() const;
  void updateScrollBars();

  QString m_path;
  QImage m_image;
  double m_xResolution = 0;
  double m_yResolution = 0;
  double m_zoom = 100.0;
};

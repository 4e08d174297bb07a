// The bar between the image view (above) and the file list (below): dragging
// it moves their boundary; each side keeps at least its minimum height. An
// outline follows the mouse and the boundary moves when the button is let go.
#pragma once

#include <QSplitter>

class CSplitterBar : public QSplitter {
  Q_OBJECT

 public:
  CSplitterBar(QWidget* above, QWidget* below, int minimumHeight, QWidget* parent = nullptr);
};

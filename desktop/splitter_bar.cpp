// The splitter between image view and file list.
#include "desktop/splitter_bar.h"

CSplitterBar::CSplitterBar(QWidget* above, QWidget* below, int minimumHeight, QWidget* parent)
    : QSplitter(Qt::Vertical, parent) {
  addWidget(above);
  addWidget(below);
  above->setMinimumHeight(minimumHeight);
  below->setMinimumHeight(minimumHeight);
  setChildrenCollapsible(false);
  setOpaqueResize(false);
  setHandleWidth(6);
  // A larger window gives the room to the list; the view keeps its height.
  setStretchFactor(0, 0);
  setStretchFactor(1, 1);
}

// The image view.
#include "desktop/img_edit.h"

CImgEdit::CImgEdit(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

void CImgEdit::setZoom(double percent) {
  m_zoom = percent;
}

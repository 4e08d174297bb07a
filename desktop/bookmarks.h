// Settings page "Bookmarks": whether bookmarks are written and what they
// show (page numbers, short or full file names).
#pragma once

#include "desktop/property_page.h"

class QButtonGroup;
class QCheckBox;

class CBookmarks : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CBookmarks(QWidget* parent = nullptr);

  void OnOK() override;

 protected:
  void OnInitDialog() override;

 private:
  void updateControls();

  int m_iBookmarkType = 0;
  QCheckBox* m_useBookmarks = nullptr;
  QButtonGroup* m_types = nullptr;
};

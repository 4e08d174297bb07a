// Settings page "Save Mode": how many PDF files Make PDF writes, where they
// go, and what happens when the output exists.
#pragma once

#include "desktop/property_page.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CSaveModeDlg : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CSaveModeDlg(QWidget* parent = nullptr);

  void OnOK() override;

  // The path check of save mode 2: false when the path is empty, or ends
  // with "/" for make mode 0, or does not end with "/" for make modes 1 and 2.
  static bool IsUsableOutputPath(int makeMode, const QString& path);

 protected:
  void OnInitDialog() override;

 private slots:
  void onMakeModeClicked(int mode);
  void onSaveModeClicked(int mode);
  void onDestinationClicked(int mode);
  void onBrowse();

 private:
  void updateControls();

  int m_iMakePDFMode = 0;
  int m_iSaveMode = 0;
  int m_iDestinationMode = 0;
  QButtonGroup* m_makeModes = nullptr;
  QButtonGroup* m_saveModes = nullptr;
  QButtonGroup* m_destinations = nullptr;
  QPushButton* m_browse = nullptr;
  QLineEdit* m_path = nullptr;
};

// Settings page "Base Setting": image processing, page resolution, black
// and white recognition, and viewing each finished PDF.
#pragma once

#include "desktop/property_page.h"

class QCheckBox;
class QComboBox;

class CBaseSettingDlg : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CBaseSettingDlg(QWidget* parent = nullptr);

  void OnOK() override;

 protected:
  void OnInitDialog() override;

 private:
  QCheckBox* m_skewCorrect = nullptr;
  QCheckBox* m_despeckle = nullptr;
  QComboBox* m_dpi = nullptr;
  QCheckBox* m_bwImage = nullptr;
  QCheckBox* m_view = nullptr;
};

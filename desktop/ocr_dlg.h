// Settings page "OCR", present when the OCR program is: whether PDFs get an
// invisible text layer.
#pragma once

#include "desktop/property_page.h"

class QCheckBox;

class COCRDlg : public CPropertyPage {
  Q_OBJECT

 public:
  explicit COCRDlg(QWidget* parent = nullptr);

  void OnOK() override;

 protected:
  void OnInitDialog() override;

 private:
  QCheckBox* m_ocr = nullptr;
};

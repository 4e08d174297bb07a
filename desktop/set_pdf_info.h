// Settings page "PDF Info": the document information of every PDF.
#pragma once

#include "desktop/property_page.h"

class QLineEdit;

class CSetPDFInfo : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CSetPDFInfo(QWidget* parent = nullptr);

  void OnOK() override;

 protected:
  void OnInitDialog() override;

 private:
  QLineEdit* m_title = nullptr;
  QLineEdit* m_subject = nullptr;
  QLineEdit* m_author = nullptr;
  QLineEdit* m_keywords = nullptr;
};

// Settings page "Encrypt Options": whether each finished PDF is encrypted,
// its two passwords, the key length and the permissions taken away.
#pragma once

#include "desktop/property_page.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;

class CEncryptOption : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CEncryptOption(QWidget* parent = nullptr);

  void OnOK() override;

 protected:
  void OnInitDialog() override;

 private:
  void updateControls();

  int m_iEncryptionLevel = 40;
  QCheckBox* m_encrypt = nullptr;
  QLineEdit* m_userPassword = nullptr;
  QLineEdit* m_ownerPassword = nullptr;
  QButtonGroup* m_levels = nullptr;
  QCheckBox* m_noPrint = nullptr;
  QCheckBox* m_noChange = nullptr;
  QCheckBox* m_noCopy = nullptr;
  QCheckBox* m_noForm = nullptr;
  QList<QGroupBox*> m_groups;
};

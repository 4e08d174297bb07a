// The Base Setting page.
#include "desktop/base_setting_dlg.h"

#include "desktop/profile_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {
// All five values are stored under this section. The key strings in OnInitDialog and OnOK must
// stay identical, or saved values will not be read back.
const QString kSection = QStringLiteral("BaseSettingDlg");
}  // namespace

// The constructor only builds the controls. They show Qt's defaults until OnInitDialog loads the
// profile.
CBaseSettingDlg::CBaseSettingDlg(QWidget* parent) : CPropertyPage(tr("Base Setting"), parent) {
  m_skewCorrect = new QCheckBox(QStringLiteral("Skew Correct"));
  m_skewCorrect->setObjectName(QStringLiteral("skewCorrect"));
  m_despeckle = new QCheckBox(QStringLiteral("Despeckle"));
  m_despeckle->setObjectName(QStringLiteral("despeckle"));
  m_dpi = new QComboBox;
  m_dpi->setObjectName(QStringLiteral("dpi"));
  // Because the box is editable with NoInsert, the user can type any value. The typed text is not
  // added to the list, but currentText returns it, so OnOK saves it as typed.
  m_dpi->setEditable(true);
  m_dpi->setInsertPolicy(QComboBox::NoInsert);
  // "default" is also the fallback value when the profile has no m_szDPI entry.
  m_dpi->addItems({QStringLiteral("default"), QStringLiteral("0"), QStringLiteral("72"), QStringLiteral("100"),
                   QStringLiteral("150"), QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("600"),
                   QStringLiteral("1200")});
  m_bwImage = new QCheckBox(QStringLiteral("Auto recognize Black and White images"));
  m_bwImage->setObjectName(QStringLiteral("bwImage"));
  m_view = new QCheckBox(QStringLiteral("View after conversion"));
  m_view->setObjectName(QStringLiteral("view"));

  auto* processing = new QGroupBox(QStringLiteral("Image Processing"));
  auto* processingLayout = new QVBoxLayout(processing);
  processingLayout->addWidget(m_skewCorrect);
  processingLayout->addWidget(m_despeckle);
  auto* dpiBox = new QGroupBox(QStringLiteral("PDF DPI Setting"));
  auto* dpiLayout = new QVBoxLayout(dpiBox);
  dpiLayout->addWidget(m_dpi);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(processing);
  layout->addWidget(dpiBox);
  layout->addWidget(m_bwImage);
  layout->addWidget(m_view);
  layout->addStretch(1);
}

void CBaseSettingDlg::OnInitDialog() {
  const CProfileFile profile = CProfileFile::AppProfile();
  // Flags are stored as integers, and any nonzero value counts as checked.
  m_skewCorrect->setChecked(profile.getInt(kSection, QStringLiteral("m_bCheckSkewCorrect"), 0) != 0);
  m_despeckle->setChecked(profile.getInt(kSection, QStringLiteral("m_bCheckDespeckle"), 0) != 0);
  // On an editable box, setCurrentText shows a stored value even when that value is not in the
  // list.
  m_dpi->setCurrentText(profile.getString(kSection, QStringLiteral("m_szDPI"), QStringLiteral("default")));
  // Black-and-white recognition defaults to on (1), while the other flags default to off.
  m_bwImage->setChecked(profile.getInt(kSection, QStringLiteral("m_bCheckBWImage"), 1) != 0);
  m_view->setChecked(profile.getInt(kSection, QStringLiteral("m_bCheckView"), 0) != 0);
}

// Every control is written back, changed or not, with flags stored as 1 or 0 so they match the !=
// 0 reads.
void CBaseSettingDlg::OnOK() {
  const CProfileFile profile = CProfileFile::AppProfile();
  profile.writeInt(kSection, QStringLiteral("m_bCheckSkewCorrect"), m_skewCorrect->isChecked() ? 1 : 0);
  profile.writeInt(kSection, QStringLiteral("m_bCheckDespeckle"), m_despeckle->isChecked() ? 1 : 0);
  profile.writeString(kSection, QStringLiteral("m_szDPI"), m_dpi->currentText());
  profile.writeInt(kSection, QStringLiteral("m_bCheckBWImage"), m_bwImage->isChecked() ? 1 : 0);
  profile.writeInt(kSection, QStringLiteral("m_bCheckView"), m_view->isChecked() ? 1 : 0);
}

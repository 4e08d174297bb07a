// The OCR page.
#include "desktop/ocr_dlg.h"

#include "desktop/profile_file.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace {
// The profile section under which the checkbox value is stored.
const QString kSection = QStringLiteral("COCRDlg");
}  // namespace

COCRDlg::COCRDlg(QWidget* parent) : CPropertyPage(tr("OCR"), parent) {
  m_ocr = new QCheckBox(
      QStringLiteral("Use OCR (Create searchable PDF files, this option is only available for English documents)"));
  m_ocr->setObjectName(QStringLiteral("ocr"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_ocr);
  layout->addStretch(1);
}

void COCRDlg::OnInitDialog() {
  // A missing key reads as 1, so OCR starts checked; any nonzero stored value counts as on.
  m_ocr->setChecked(CProfileFile::AppProfile().getInt(kSection, QStringLiteral("m_bOCR"), 1) != 0);
}

void COCRDlg::OnOK() {
  // Stored as 1 or 0 under the same key that OnInitDialog reads.
  CProfileFile::AppProfile().writeInt(kSection, QStringLiteral("m_bOCR"), m_ocr->isChecked() ? 1 : 0);
}

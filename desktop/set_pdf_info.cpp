// The PDF Info page.
#include "desktop/set_pdf_info.h"

#include "desktop/profile_file.h"

#include <QFormLayout>
#include <QLineEdit>

namespace {
// Profile section under which OnInitDialog reads and OnOK writes the four document information
// fields.
const QString kSection = QStringLiteral("SetPDFInfo");
}  // namespace

CSetPDFInfo::CSetPDFInfo(QWidget* parent) : CPropertyPage(tr("PDF Info"), parent) {
  // Each edit is named after its field, so it can be found by object name.
  auto makeEdit = [](const char* name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(name));
    return edit;
  };
  m_title = makeEdit("title");
  m_subject = makeEdit("subject");
  m_author = makeEdit("author");
  m_keywords = makeEdit("keywords");
  auto* layout = new QFormLayout(this);
  layout->addRow(QStringLiteral("Title:"), m_title);
  layout->addRow(QStringLiteral("Subject:"), m_subject);
  layout->addRow(QStringLiteral("Author:"), m_author);
  layout->addRow(QStringLiteral("Keywords:"), m_keywords);
}

// Missing keys load as empty text. The fields are filled again each time the page is initialised.
void CSetPDFInfo::OnInitDialog() {
  const CProfileFile profile = CProfileFile::AppProfile();
  m_title->setText(profile.getString(kSection, QStringLiteral("m_szTitle")));
  m_subject->setText(profile.getString(kSection, QStringLiteral("m_szSubject")));
  m_author->setText(profile.getString(kSection, QStringLiteral("m_szAuthor")));
  m_keywords->setText(profile.getString(kSection, QStringLiteral("m_szKeywords")));
}

// All four fields are written as they stand, empty ones included, replacing what the profile held.
void CSetPDFInfo::OnOK() {
  const CProfileFile profile = CProfileFile::AppProfile();
  profile.writeString(kSection, QStringLiteral("m_szTitle"), m_title->text());
  profile.writeString(kSection, QStringLiteral("m_szSubject"), m_subject->text());
  profile.writeString(kSection, QStringLiteral("m_szAuthor"), m_author->text());
  profile.writeString(kSection, QStringLiteral("m_szKeywords"), m_keywords->text());
}

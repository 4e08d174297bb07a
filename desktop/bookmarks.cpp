// The Bookmarks page.
#include "desktop/bookmarks.h"

#include "desktop/profile_file.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Both keys live under this section, and the names must match between OnInitDialog and OnOK.
const QString kSection = QStringLiteral("Bookmarks");
}  // namespace

CBookmarks::CBookmarks(QWidget* parent) : CPropertyPage(tr("Bookmarks"), parent) {
  m_useBookmarks = new QCheckBox(QStringLiteral("Use Bookmarks"));
  m_useBookmarks->setObjectName(QStringLiteral("useBookmarks"));
  m_types = new QButtonGroup(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_useBookmarks);
  const QString texts[] = {QStringLiteral("Use the page number as bookmarks"),
                           QStringLiteral("Use the short filename as bookmarks"),
                           QStringLiteral("Use the full filename as bookmarks")};
  // The button ids 0 to 2 match the texts index and the stored m_iBookmarkType, so all three stay
  // aligned.
  for (int type = 0; type < 3; ++type) {
    auto* radio = new QRadioButton(texts[type]);
    radio->setObjectName(QStringLiteral("type") + QString::number(type));
    m_types->addButton(radio, type);
    layout->addWidget(radio);
  }
  layout->addStretch(1);
  // clicked fires only on user clicks, not on setChecked, which is why OnInitDialog calls
  // updateControls itself.
  connect(m_useBookmarks, &QCheckBox::clicked, this, &CBookmarks::updateControls);
  // m_iBookmarkType follows the last clicked radio, and OnOK saves this field rather than
  // checkedId.
  connect(m_types, &QButtonGroup::idClicked, this, [this](int type) { m_iBookmarkType = type; });
}

void CBookmarks::OnInitDialog() {
  const CProfileFile profile = CProfileFile::AppProfile();
  m_useBookmarks->setChecked(profile.getInt(kSection, QStringLiteral("m_bUseBookmarks"), 0) != 0);
  m_iBookmarkType = profile.getInt(kSection, QStringLiteral("m_iBookmarkType"), 0);
  // A stored type outside 0 to 2 finds no button, so no radio is checked. That value is still kept
  // and written back unchanged.
  if (QAbstractButton* radio = m_types->button(m_iBookmarkType)) radio->setChecked(true);
  updateControls();
}

void CBookmarks::updateControls() {
  // The radios are disabled while the box is unchecked, but the chosen type is kept.
  for (QAbstractButton* radio : m_types->buttons()) radio->setEnabled(m_useBookmarks->isChecked());
}

// The type is saved even when bookmarks are off, so it comes back when they are turned on again.
void CBookmarks::OnOK() {
  const CProfileFile profile = CProfileFile::AppProfile();
  profile.writeInt(kSection, QStringLiteral("m_bUseBookmarks"), m_useBookmarks->isChecked() ? 1 : 0);
  profile.writeInt(kSection, QStringLiteral("m_iBookmarkType"), m_iBookmarkType);
}

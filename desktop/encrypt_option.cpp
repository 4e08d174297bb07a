// The Encrypt Options page.
#include "desktop/encrypt_option.h"

#include "desktop/profile_file.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// EngineSettings::Read takes the encryption values from this section, so each key written here
// must match the key read there.
const QString kSection = QStringLiteral("Cryvelt");

// Made without a parent; adding it to a layout later gives it to the page.
QCheckBox* namedCheckBox(const QString& text, const char* name) {
  auto* box = new QCheckBox(text);
  box->setObjectName(QLatin1String(name));
  return box;
}

QLineEdit* passwordEdit(const char* name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QLatin1String(name));
  // Password echo mode shows placeholders instead of the typed characters.
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

}  // namespace

CEncryptOption::CEncryptOption(QWidget* parent) : CPropertyPage(tr("Encrypt Options"), parent) {
  m_encrypt = namedCheckBox(QStringLiteral("Encrypt PDF File"), "encrypt");
  m_userPassword = passwordEdit("userPassword");
  m_ownerPassword = passwordEdit("ownerPassword");

  auto* passwords = new QGroupBox(QStringLiteral("Specify Password"));
  auto* passwordLayout = new QVBoxLayout(passwords);
  passwordLayout->addWidget(new QLabel(QStringLiteral("Password Required to Open Document")));
  auto* userRow = new QFormLayout;
  userRow->addRow(QStringLiteral("User Password:"), m_userPassword);
  passwordLayout->addLayout(userRow);
  passwordLayout->addWidget(new QLabel(QStringLiteral("Password Required to Change Permissions and Passwords")));
  auto* ownerRow = new QFormLayout;
  ownerRow->addRow(QStringLiteral("Master Password:"), m_ownerPassword);
  passwordLayout->addLayout(ownerRow);

  // Exclusive by default, so at most one level is checked; parented to the page, it is deleted
  // with it.
  m_levels = new QButtonGroup(this);
  auto* levels = new QGroupBox(QStringLiteral("Encryption Level:"));
  auto* levelLayout = new QVBoxLayout(levels);
  auto* level40 = new QRadioButton(QStringLiteral("40-bit RC4 (Acrobat 3.x, 4.x)"));
  level40->setObjectName(QStringLiteral("level40"));
  auto* level128 = new QRadioButton(QStringLiteral("128-bit RC4 (Acrobat 5.0)"));
  level128->setObjectName(QStringLiteral("level128"));
  auto* level256 = new QRadioButton(QStringLiteral("256-bit AES (Acrobat X and later)"));
  level256->setObjectName(QStringLiteral("level256"));
  // The button ids are the key lengths themselves, so OnInitDialog finds a stored value's radio by
  // id and idClicked hands the id on unchanged; clicking the 128-bit button sets
  // m_iEncryptionLevel to 128.
  m_levels->addButton(level40, 40);
  m_levels->addButton(level128, 128);
  m_levels->addButton(level256, 256);
  levelLayout->addWidget(level40);
  levelLayout->addWidget(level128);
  levelLayout->addWidget(level256);

  m_noPrint = namedCheckBox(QStringLiteral("No Printing"), "noPrint");
  m_noChange = namedCheckBox(QStringLiteral("No Changing the Document"), "noChange");
  m_noCopy = namedCheckBox(QStringLiteral("No Content Copying or Extraction"), "noCopy");
  m_noForm = namedCheckBox(QStringLiteral("No Adding or Changing Form Fields"), "noForm");
  auto* permissions = new QGroupBox(QStringLiteral("Permission"));
  auto* permissionLayout = new QVBoxLayout(permissions);
  for (QCheckBox* box : {m_noPrint, m_noChange, m_noCopy, m_noForm}) permissionLayout->addWidget(box);

  // updateControls enables and disables the three groups together; the Encrypt box stays outside
  // them so it can always be changed.
  m_groups = {passwords, levels, permissions};
  auto* lower = new QHBoxLayout;
  lower->addWidget(levels);
  lower->addWidget(permissions);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_encrypt);
  layout->addWidget(passwords);
  layout->addLayout(lower);
  layout->addStretch(1);

  // clicked fires only for the user's click, not for setChecked.
  connect(m_encrypt, &QCheckBox::clicked, this, &CEncryptOption::updateControls);
  connect(m_levels, &QButtonGroup::idClicked, this, [this](int level) { m_iEncryptionLevel = level; });
}

void CEncryptOption::OnInitDialog() {
  const CProfileFile profile = CProfileFile::AppProfile();
  // Flags are stored as integers and any nonzero value counts as checked; missing keys leave
  // encryption off.
  m_encrypt->setChecked(profile.getInt(kSection, QStringLiteral("m_bCheckEncrypt"), 0) != 0);
  m_userPassword->setText(profile.getString(kSection, QStringLiteral("UserPwd")));
  m_ownerPassword->setText(profile.getString(kSection, QStringLiteral("OwnerPwd")));
  // A stored level other than 40, 128 or 256 checks none and is kept unless
  // a level is clicked.
  m_iEncryptionLevel = profile.getInt(kSection, QStringLiteral("m_iEncryptionLevel"), 40);
  if (QAbstractButton* radio = m_levels->button(m_iEncryptionLevel)) radio->setChecked(true);
  m_noPrint->setChecked(profile.getInt(kSection, QStringLiteral("m_bNoPrint"), 0) != 0);
  m_noChange->setChecked(profile.getInt(kSection, QStringLiteral("m_bNoChange"), 0) != 0);
  m_noCopy->setChecked(profile.getInt(kSection, QStringLiteral("m_bNoCopy"), 0) != 0);
  m_noForm->setChecked(profile.getInt(kSection, QStringLiteral("m_bNoForm"), 0) != 0);
  // Needed because setChecked above emits no clicked signal, so the groups would otherwise keep
  // their enabled state from before.
  updateControls();
}

void CEncryptOption::updateControls() {
  // A disabled group box disables every widget inside it.
  for (QGroupBox* group : std::as_const(m_groups)) group->setEnabled(m_encrypt->isChecked());
}

// Everything is written whether or not encryption is checked, so passwords, level and permissions
// are kept for the next time it is turned on.
void CEncryptOption::OnOK() {
  const CProfileFile profile = CProfileFile::AppProfile();
  // Written as 1 or 0, which EngineSettings::Read turns back into a flag by comparing with 0.
  profile.writeInt(kSection, QStringLiteral("m_bCheckEncrypt"), m_encrypt->isChecked() ? 1 : 0);
  profile.writeString(kSection, QStringLiteral("UserPwd"), m_userPassword->text());
  profile.writeString(kSection, QStringLiteral("OwnerPwd"), m_ownerPassword->text());
  // Written as held: a stored level outside 40, 128 and 256 is written back unchanged when no
  // radio was clicked.
  profile.writeInt(kSection, QStringLiteral("m_iEncryptionLevel"), m_iEncryptionLevel);
  profile.writeInt(kSection, QStringLiteral("m_bNoPrint"), m_noPrint->isChecked() ? 1 : 0);
  profile.writeInt(kSection, QStringLiteral("m_bNoChange"), m_noChange->isChecked() ? 1 : 0);
  profile.writeInt(kSection, QStringLiteral("m_bNoCopy"), m_noCopy->isChecked() ? 1 : 0);
  profile.writeInt(kSection, QStringLiteral("m_bNoForm"), m_noForm->isChecked() ? 1 : 0);
}

// The desktop program's settings stores over the shared profile-file code.
#include "desktop/profile_file.h"

#include "common/profile.h"
#include "desktop/secret_box.h"
#include "platform/locations.h"

#include <QFile>

namespace {

// Section and key names that mark a password; both are compared case-insensitively.
const char* const kPasswordSection = "Cryvelt";
const char* const kPasswordKeys[] = {"UserPwd", "OwnerPwd"};

// Section, key and value text goes to the profile functions as UTF-8.
std::string native(const QString& text) { return text.toStdString(); }

}  // namespace

CProfileFile CProfileFile::AppProfile() {
  const QString directory = QFile::decodeName(user_config_directory().c_str());
  // Only this store gets a key path; SettingsFile passes none, so isPassword is always false
  // there.
  return CProfileFile(directory + QStringLiteral("/Lumetra.ini"), directory + QStringLiteral("/Lumetra.key"));
}

CProfileFile CProfileFile::SettingsFile() {
  return CProfileFile(QFile::decodeName(data_root().c_str()) + QStringLiteral("/lumetra.ini"));
}

CProfileFile::CProfileFile(QString path, QString keyPath) : m_path(std::move(path)), m_keyPath(std::move(keyPath)) {}

// True only in a store with a key path, for section "Cryvelt" and key "UserPwd" or "OwnerPwd" in
// any case, e.g. "cryvelt" / "ownerpwd".
bool CProfileFile::isPassword(const QString& section, const QString& key) const {
  if (m_keyPath.isEmpty() || section.compare(QLatin1String(kPasswordSection), Qt::CaseInsensitive) != 0) {
    return false;
  }
  for (const char* name : kPasswordKeys) {
    if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

int CProfileFile::getInt(const QString& section, const QString& key, int defaultValue) const {
  return profile_get_int(QFile::encodeName(m_path).toStdString(), native(section), native(key), defaultValue);
}

QString CProfileFile::getString(const QString& section, const QString& key, const QString& defaultValue) const {
  const QString value = QString::fromStdString(
      profile_get_string(QFile::encodeName(m_path).toStdString(), native(section), native(key), native(defaultValue)));
  // A value CSecretBox::isProtected does not recognise is returned as stored, so an unprotected
  // password still reads.
  if (!isPassword(section, key) || !CSecretBox::isProtected(value)) return value;
  return CSecretBox(m_keyPath).unprotect(value).value_or(QString());
}

bool CProfileFile::writeInt(const QString& section, const QString& key, int value) const {
  return profile_set_int(QFile::encodeName(m_path).toStdString(), native(section), native(key), value);
}

bool CProfileFile::writeString(const QString& section, const QString& key, const QString& value) const {
  QString stored = value;
  // An empty password is stored empty rather than sealed.
  if (isPassword(section, key) && !value.isEmpty()) {
    std::optional<QString> sealed = CSecretBox(m_keyPath).protect(value);
    if (!sealed) return false;
    stored = *sealed;
  }
  return profile_set_string(QFile::encodeName(m_path).toStdString(), native(section), native(key), native(stored));
}

bool CProfileFile::writeStrings(const QString& section, const QList<QPair<QString, QString>>& entries) const {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& [key, value] : entries) {
    // One password key fails the whole batch before anything is written, so no password is ever
    // stored through this path.
    if (isPassword(section, key)) return false;
    values.emplace_back(native(key), native(value));
  }
  return profile_set_strings(QFile::encodeName(m_path).toStdString(), native(section), values);
}

QHash<QString, QString> CProfileFile::readSection(const QString& section) const {
  QHash<QString, QString> values;
  // The password section is refused in a store with a key path, so sealed values are never handed
  // out as they stand.
  if (!m_keyPath.isEmpty() && section.compare(QLatin1String(kPasswordSection), Qt::CaseInsensitive) == 0) {
    return values;
  }
  for (const auto& [key, value] : profile_get_section(QFile::encodeName(m_path).toStdString(), native(section))) {
    // Keys are folded to lower case and the first one wins: "Dpi" followed by "DPI" keeps the
    // value of "Dpi".
    const QString name = QString::fromStdString(key).toLower();
    if (!values.contains(name)) values.insert(name, QString::fromStdString(value));
  }
  return values;
}

void CProfileFile::protectStoredPasswords() const {
  if (m_keyPath.isEmpty()) return;
  const std::string path = QFile::encodeName(m_path).toStdString();
  for (const char* name : kPasswordKeys) {
    // Read through profile_get_string rather than getString, so the stored form is what gets
    // tested.
    const QString stored = QString::fromStdString(profile_get_string(path, kPasswordSection, name, ""));
    if (!stored.isEmpty() && !CSecretBox::isProtected(stored)) {
      // writeString seals it; its result is ignored, so a value that cannot be sealed stays as it
      // was.
      writeString(QLatin1String(kPasswordSection), QLatin1String(name), stored);
    }
  }
}

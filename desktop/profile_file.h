// The two settings stores of the desktop program, both profile (INI) files:
// the application profile in the per-user configuration directory, which
// holds the conversion settings, and the settings file "lumetra.ini" under
// the data root, which holds the window's own keys and the monitor list.
// Values are read when used and every write replaces the file atomically.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

class CProfileFile {
 public:
  // <configuration directory>/Lumetra.ini. Its passwords ("Cryvelt",
  // "UserPwd" and "OwnerPwd") are stored protected under the key file
  // Lumetra.key beside it and are read back as plain text.
  static CProfileFile AppProfile();

  // <data root>/lumetra.ini.
  static CProfileFile SettingsFile();

  // A profile at path; its passwords are protected under keyPath, or stored
  // as they are when keyPath is empty.
  explicit CProfileFile(QString path, QString keyPath = QString());

  const QString& path() const { return m_path; }

  // The integer from the value's leading digits, or defaultValue.
  int getInt(const QString& section, const QString& key, int defaultValue) const;

  // The value, or defaultValue when the file, section or key is missing. A
  // password comes back as plain text: a protected one is unprotected (empty
  // when that fails), one stored unprotected by an older version is taken as
  // it is.
  QString getString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;

  // Writes the value; a password is protected first (and not written at all
  // when that fails). False when nothing was written.
  bool writeInt(const QString& section, const QString& key, int value) const;
  bool writeString(const QString& section, const QString& key, const QString& value) const;

  // Many keys of one section with one rewrite of the file (not for the
  // password section). False when nothing was written.
  bool writeStrings(const QString& section, const QList<QPair<QString, QString>>& entries) const;

  // Every key of a section (not the password section) by its name in lower
  // case; of keys stored twice, the first.
  QHash<QString, QString> readSection(const QString& section) const;

  // Rewrites, protected, every password that is stored unprotected.
  void protectStoredPasswords() const;

 private:
  bool isPassword(const QString& section, const QString& key) const;

  QString m_path;
  QString m_keyPath;
};

// Protecting stored passwords: libsodium's secretbox (XSalsa20-Poly1305)
// under a random key kept in a per-user key file (mode 0600), so that only
// the same user on the same machine reads them back.
#pragma once

#include <QString>
#include <optional>

class CSecretBox {
 public:
  // keyPath: the key file; it is created, with a fresh random key, the
  // first time something is protected.
  explicit CSecretBox(QString keyPath);

  // The protected text "sbox1:" followed by the base64 of nonce and
  // ciphertext. Nothing when the key file cannot be read or created.
  std::optional<QString> protect(const QString& plain) const;

  // The plain text of a protected text. Nothing when the text is damaged or
  // was protected under another key.
  std::optional<QString> unprotect(const QString& stored) const;

  // True when the text carries the protected form's prefix.
  static bool isProtected(const QString& stored);

 private:
  bool loadKey(unsigned char* key, bool create) const;

  QString m_keyPath;
};

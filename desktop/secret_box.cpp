// Password protection with libsodium.
#include "desktop/secret_box.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Version tag at the start of every protected text. isProtected and unprotect recognise stored
// values by it.
const QLatin1String kPrefix("sbox1:");

// Reads exactly size bytes, retrying after interruptions and short reads. End of file or an error
// before that gives false.
bool readExactly(int fd, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  unsigned char extra;
  return read(fd, &extra, 1) == 0;  // a key file holds the key and nothing else
}

// Keeps writing until every byte is out, retrying after EINTR. A zero or failed write gives false.
bool writeAll(int fd, const unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates the key file whole or not at all: the key is written to a private
// temporary file that is then linked to the final name, which fails when
// another process made the key first (its key is then used).
void createKeyFile(const QByteArray& path) {
  // mkostemp replaces the six X characters with a unique suffix and creates and opens that file
  // exclusively.
  QByteArray pattern = path + ".XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return;
  unsigned char key[crypto_secretbox_KEYBYTES];
  crypto_secretbox_keygen(key);
  // fsync puts the key bytes on disk before the file can appear under the final name.
  const bool written = writeAll(fd, key, sizeof key) && fsync(fd) == 0;
  // The key is wiped from the stack whether or not writing succeeded. loadKey reads it back from
  // the file afterwards.
  sodium_memzero(key, sizeof key);
  close(fd);
  // link fails if the final name already exists, so a key made first by another process is never
  // replaced. The temporary name is removed in every case.
  if (written) (void)link(pattern.constData(), path.constData());
  unlink(pattern.constData());
}

}  // namespace

CSecretBox::CSecretBox(QString keyPath) : m_keyPath(std::move(keyPath)) {
  // sodium_init must succeed before keygen and randombytes are used. It returns 1 when libsodium
  // is already initialised, which passes this check.
  if (sodium_init() < 0) std::abort();  // no secure random source: nothing can be protected
}

bool CSecretBox::isProtected(const QString& stored) { return stored.startsWith(kPrefix); }

bool CSecretBox::loadKey(unsigned char* key, bool create) const {
  const QByteArray path = QFile::encodeName(m_keyPath);
  // O_NOFOLLOW makes the open fail when the key path is a symbolic link.
  int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Only a missing file is created, and only when asked. unprotect passes false, so reading never
  // makes a key.
  if (fd < 0 && errno == ENOENT && create) {
    createKeyFile(path);
    fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) return false;
  struct stat st {};
  // The key file must be a regular file holding exactly crypto_secretbox_KEYBYTES bytes.
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readExactly(fd, key, crypto_secretbox_KEYBYTES);
  close(fd);
  return ok;
}

std::optional<QString> CSecretBox::protect(const QString& plain) const {
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!loadKey(key, /*create=*/true)) return std::nullopt;
  const QByteArray message = plain.toUtf8();
  // The box holds the nonce, then the MAC and ciphertext written by crypto_secretbox_easy. A
  // 5-byte message gives 24 + 16 + 5 = 45 bytes.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                 static_cast<size_t>(message.size()));
  unsigned char* nonce = box.data();
  // A fresh random nonce per call means protecting the same text twice gives different results.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(message.constData()),
                        static_cast<unsigned long long>(message.size()), nonce, key);
  sodium_memzero(key, sizeof key);
  const QByteArray bytes(reinterpret_cast<const char*>(box.data()), static_cast<qsizetype>(box.size()));
  return kPrefix + QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> CSecretBox::unprotect(const QString& stored) const {
  if (!isProtected(stored)) return std::nullopt;
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Anything shorter than a nonce plus a MAC cannot hold a box, so it is rejected before the key
  // is read.
  if (!decoded || decoded.decoded.size() < overhead) return std::nullopt;
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!loadKey(key, /*create=*/false)) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
  const size_t length = static_cast<size_t>(decoded.decoded.size() - overhead);
  std::vector<unsigned char> message(length + 1);  // never empty, so data() is a real buffer
  const int rc = crypto_secretbox_open_easy(
      message.data(), nonce + crypto_secretbox_NONCEBYTES,
      static_cast<unsigned long long>(decoded.decoded.size() - crypto_secretbox_NONCEBYTES), nonce, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) return std::nullopt;
  QString plain = QString::fromUtf8(reinterpret_cast<const char*>(message.data()), static_cast<qsizetype>(length));
  // The decrypted bytes are wiped once they are copied into the QString.
  sodium_memzero(message.data(), message.size());
  return plain;
}

// Column texts of the file list.
#include "desktop/file_list_entry.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeDatabase>

// Truncating division: 999 bytes give "    0 KB" and 1999 bytes give "    1 KB"; numbers shorter
// than five digits are padded with spaces.
QString FormatFileSize(qint64 bytes) { return QString::asprintf("%5lld KB", static_cast<long long>(bytes / 1000)); }

FileListEntry MakeFileListEntry(const QString& givenPath) {
  const QString path = QFileInfo(givenPath).absoluteFilePath();
  FileListEntry entry;
  // The absolute path contains a slash: for "/data/scan/p1.tif" the last slash is at 10, giving
  // name "p1.tif" and directory "/data/scan/".
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  entry.texts[FileListEntry::kName] = path.mid(slash + 1);
  entry.texts[FileListEntry::kDirectory] = path.left(slash + 1);

  const QFileInfo info(path);
  const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
  if (modified.isValid()) {
    entry.texts[FileListEntry::kSize] = FormatFileSize(info.size());
    entry.texts[FileListEntry::kDate] = modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  static const QMimeDatabase mimeTypes;
  entry.texts[FileListEntry::kType] = mimeTypes.mimeTypeForFile(info).comment();
  return entry;
}

// Reading and writing the monitor list.
#include "desktop/watch_pair.h"

#include "desktop/profile_file.h"

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("ImageManage");

// Indices are padded to at least two digits: 7 gives "ImageDirectoryAttribName07" and 123 gives
// "ImageDirectoryAttribName123".
QString monitoredKey(int index) {
  return QStringLiteral("ImageDirectoryAttribName%1").arg(index, 2, 10, QLatin1Char('0'));
}

QString outputKey(int index) { return QStringLiteral("ImageDirectory%1").arg(index, 2, 10, QLatin1Char('0')); }

}  // namespace

QList<WatchPair> ReadWatchPairs() {
  const CProfileFile settings = CProfileFile::SettingsFile();
  // The section is read once: the list may hold thousands of keys.
  const QHash<QString, QString> keys = settings.readSection(kSection);
  // DirectoryNum is clamped, so a negative count reads no pairs and 5000 reads 2000.
  const int count = std::clamp(settings.getInt(kSection, QStringLiteral("DirectoryNum"), 0), 0, kMaxWatchPairs);
  QList<WatchPair> pairs;
  for (int index = 0; index < count; ++index) {
    pairs.append(
        {keys.value(monitoredKey(index).toLower()).left(260), keys.value(outputKey(index).toLower()).left(260)});
  }
  return pairs;
}

void WriteWatchPairs(const QList<WatchPair>& pairs, bool eraseOriginals) {
  const CProfileFile settings = CProfileFile::SettingsFile();
  const int count = std::min(static_cast<int>(pairs.size()), kMaxWatchPairs);
  // DirectoryNum is written in the same batch as the pairs. Entries past the new count are not
  // touched.
  QList<QPair<QString, QString>> entries{{QStringLiteral("DirectoryNum"), QString::number(count)}};
  for (int index = 0; index < count; ++index) {
    entries.append({monitoredKey(index), pairs[index].monitored});
    entries.append({outputKey(index), pairs[index].output});
  }
  settings.writeStrings(kSection, entries);
  // The erase choice lives in another section, so it is written separately as "1" or "0".
  settings.writeString(QStringLiteral("Lumetra"), QStringLiteral("m_bEraseOriginalFile"),
                       eraseOriginals ? QStringLiteral("1") : QStringLiteral("0"));
}

bool ReadEraseOriginals() {
  // A missing key counts as false, and any non-zero number as true.
  return CProfileFile::SettingsFile().getInt(QStringLiteral("Lumetra"), QStringLiteral("m_bEraseOriginalFile"), 0) != 0;
}

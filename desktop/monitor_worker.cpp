// One monitor thread's work.
#include "desktop/monitor_worker.h"

#include "desktop/failure_log.h"
#include "desktop/image_files.h"
#include "desktop/make_pdf_plan.h"
#include "platform/locations.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <thread>

namespace {

const auto kStableFor = std::chrono::seconds(1);
const auto kPassPause = std::chrono::milliseconds(1000);
const auto kStopCheck = std::chrono::milliseconds(50);

// What identifies one state of a file.
struct FileState {
  bool exists = false;
  qint64 size = 0;
  qint64 modified = 0;
  quint64 inode = 0;
};

FileState fileState(const QString& path) {
  struct stat info {};
  if (stat(QFile::encodeName(path).constData(), &info) != 0) return {};
  return {true, static_cast<qint64>(info.st_size),
          static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<quint64>(info.st_ino)};
}

// True when the run wrote the PDF: it exists and was replaced or, when pages
// go into an existing PDF, grew.
bool outputWritten(const FileState& before, const FileState& after, int destinationMode) {
  if (!after.exists) return false;
  if (!before.exists) return true;
  if (destinationMode != 0) return after.size > before.size;
  return after.size != before.size || after.modified != before.modified || after.inode != before.inode;
}

}  // namespace

CMonitorWorker::CMonitorWorker(QList<WatchPair> pairs, EngineEnvironment environment,
                               std::shared_ptr<std::atomic_bool> stop)
    : m_pairs(std::move(pairs)), m_environment(std::move(environment)), m_stop(std::move(stop)) {}

void CMonitorWorker::MonitorThreadProc() {
  while (!stopRequested()) {
    if (m_pairs.isEmpty()) return;
    ++m_pass;
    for (const WatchPair& pair : std::as_const(m_pairs)) {
      if (stopRequested()) return;
      ProcessWatchPair(pair.monitored, pair.output);
    }
    // Files gone since the last pass are forgotten.
    for (auto it = m_seen.begin(); it != m_seen.end();) {
      it = it->pass == m_pass ? std::next(it) : m_seen.erase(it);
    }
    for (auto waited = std::chrono::milliseconds(0); waited < kPassPause && !stopRequested(); waited += kStopCheck) {
      std::this_thread::sleep_for(kStopCheck);
    }
  }
}

bool CMonitorWorker::isComplete(const QString& path) {
  const FileState state = fileState(path);
  if (!state.exists) return false;
  const auto now = std::chrono::steady_clock::now();
  Seen& seen = m_seen[path];
  seen.pass = m_pass;
  if (seen.size != state.size || seen.modified != state.modified) {
    seen.size = state.size;
    seen.modified = state.modified;
    seen.since = now;
    return false;
  }
  if (now - seen.since < kStableFor) return false;
  QFile file(path);
  return file.open(QIODevice::ReadOnly);
}

QString CMonitorWorker::BackupName(const QString& path) {
  QString name = path + QStringLiteral(".bak");
  for (int number = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++number) {
    name = path + QStringLiteral(".%1.bak").arg(number);
  }
  return name;
}

void CMonitorWorker::ProcessWatchPair(const QString& monitored, const QString& output) {
  QStringList images;
  if (monitored.isEmpty() || ScanImageFiles(monitored, images, /*subdirectories=*/false) == 0) return;
  // The engine's own page files, when the data root itself is watched.
  const QString skipped = QFile::decodeName(data_root().c_str()) + QStringLiteral("/tiftmp_pg_");

  for (const QString& image : std::as_const(images)) {
    if (stopRequested()) return;
    if (image.startsWith(skipped, Qt::CaseInsensitive)) continue;
    if (!isComplete(image)) continue;
    handleImage(image, JoinPath(output, NameWithoutExtension(image) + QStringLiteral(".pdf")));
    m_seen.remove(image);
  }
}

void CMonitorWorker::handleImage(const QString& image, const QString& pdf) {
  const EngineSettings settings = EngineSettings::Read();
  const FileState before = fileState(pdf);
  const int code = ConvertWithEngine(image, pdf, /*view=*/false, settings, m_environment);
  const bool converted = code == 0 && outputWritten(before, fileState(pdf), settings.destinationMode);
  if (!converted) {
    AppendFailureLog(QStringLiteral("[Monitor failed] %1 -> %2 (exit code %3)").arg(image, pdf).arg(code));
  }

  // The original goes only when its PDF is there; otherwise it is renamed,
  // so that it is kept and not tried again every second.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (converted && ReadEraseOriginals()) {
    QFile::remove(image);
    return;
  }
  // A rename never replaces a file (an earlier backup); a name taken in the
  // meantime moves on to the next number.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString backup = BackupName(image);
    if (QFile::rename(image, backup) || !QFileInfo::exists(image) || !QFileInfo::exists(backup)) return;
  }
}

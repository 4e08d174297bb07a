// The scanner on SANE.
#include "desktop/img_scan.h"

#include "desktop/page_files.h"
#include "desktop/page_image_writer.h"
#include "desktop/profile_file.h"
#include "desktop/scanner_options_dlg.h"
#include "desktop/select_source_dlg.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>
#include <cstdlib>
#include <sane/saneopts.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/image_limits.h"

namespace {

// The profile entry that remembers the chosen device name between runs.
const QString kScannerSection = QStringLiteral("Scanner");
const QString kSourceKey = QStringLiteral("m_szSource");

enum class ReadResult { kDone, kCancelled, kFailed };

// Reads one page (all its frames) from a started device.
ReadResult readPage(SANE_Handle handle, PageImage* page, QString* error) {
  // The planes of a three-pass scan, indexed 0 for red, 1 for green and 2 for blue.
  QByteArray frames[3];
  bool separateFrames = false;
  SANE_Parameters parameters{};
  QByteArray data;
  std::vector<SANE_Byte> buffer(64 * 1024);
  for (;;) {
    // Parameters are read again for each frame, because in a three-pass scan each frame reports
    // its own colour.
    SANE_Status status = sane_get_parameters(handle, &parameters);
    if (status != SANE_STATUS_GOOD) {
      *error = CSaneDevice::statusText(status);
      return ReadResult::kFailed;
    }
    // data holds only the frame being read.
    data.clear();
    for (;;) {
      SANE_Int length = 0;
      status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length);
      if (status == SANE_STATUS_EOF) break;
      // Cancelled is what a read returns after cancelScan ends it from the GUI thread.
      if (status == SANE_STATUS_CANCELLED) return ReadResult::kCancelled;
      if (status != SANE_STATUS_GOOD) {
        *error = CSaneDevice::statusText(status);
        return ReadResult::kFailed;
      }
      // The size is checked before appending. The limit applies to each frame on its own, not to
      // the three planes together.
      if (size_t(data.size()) + size_t(length) > kImageMaxDecodedBytes) {
        *error = QStringLiteral("The scanned page is too large.");
        return ReadResult::kFailed;
      }
      data.append(reinterpret_cast<const char*>(buffer.data()), length);
    }
    switch (parameters.format) {
      case SANE_FRAME_RED:
      case SANE_FRAME_GREEN:
      case SANE_FRAME_BLUE:
        // SANE numbers the red, green and blue frames consecutively, so the offset from red
        // selects the plane.
        frames[parameters.format - SANE_FRAME_RED] = data;
        separateFrames = true;
        break;
      case SANE_FRAME_GRAY:
      case SANE_FRAME_RGB:
        break;
      default:
        *error = QStringLiteral("The scanner delivered an image of an unsupported kind.");
        return ReadResult::kFailed;
    }
    // Until the last frame arrives, each further frame needs its own sane_start.
    if (parameters.last_frame) break;
    status = sane_start(handle);
    if (status != SANE_STATUS_GOOD) {
      *error = CSaneDevice::statusText(status);
      return status == SANE_STATUS_CANCELLED ? ReadResult::kCancelled : ReadResult::kFailed;
    }
  }

  // The page takes its geometry from the last frame's parameters.
  page->width = parameters.pixels_per_line;
  page->depth = parameters.depth;
  page->bytesPerLine = parameters.bytes_per_line;
  // A positive line length is required; the divisions below rely on it.
  if (page->bytesPerLine <= 0) {
    *error = QStringLiteral("The scanner delivered an empty page.");
    return ReadResult::kFailed;
  }
  if (separateFrames) {
    // Three passes: the colour planes are interleaved into RGB rows.
    if (parameters.depth != 8 && parameters.depth != 16) {
      *error = QStringLiteral("The scanner delivered an image of an unsupported kind.");
      return ReadResult::kFailed;
    }
    // A depth of 8 gives 1 byte per sample and 16 gives 2.
    const int sampleBytes = parameters.depth / 8;
    // The row count comes from the shortest plane, so no copy reads past a plane's end.
    const qsizetype planeRows =
        std::min({frames[0].size(), frames[1].size(), frames[2].size()}) / parameters.bytes_per_line;
    page->height = int(planeRows);
    page->channels = 3;
    // For example, 100 pixels at 8 bits give 300 bytes per interleaved row.
    page->bytesPerLine = parameters.pixels_per_line * 3 * sampleBytes;
    page->data = QByteArray(qsizetype(page->bytesPerLine) * page->height, '\0');
    for (int y = 0; y < page->height; ++y) {
      for (int x = 0; x < parameters.pixels_per_line; ++x) {
        for (int c = 0; c < 3; ++c) {
          // Target sample c of pixel x in row y comes from the same row and pixel of plane c.
          std::memcpy(page->data.data() + qsizetype(y) * page->bytesPerLine + (qsizetype(x) * 3 + c) * sampleBytes,
                      frames[c].constData() + qsizetype(y) * parameters.bytes_per_line + qsizetype(x) * sampleBytes,
                      size_t(sampleBytes));
        }
      }
    }
  } else {
    // A grey frame gives one channel and an RGB frame gives three.
    page->channels = parameters.format == SANE_FRAME_RGB ? 3 : 1;
    // A hand scanner does not know the height beforehand.
    const qsizetype rows = data.size() / parameters.bytes_per_line;
    page->height = int(parameters.lines > 0 ? std::min<qsizetype>(parameters.lines, rows) : rows);
    page->data = data;
  }
  // A page with no complete row counts as a failure.
  if (page->height <= 0) {
    *error = QStringLiteral("The scanner delivered an empty page.");
    return ReadResult::kFailed;
  }
  return ReadResult::kDone;
}

}  // namespace

CImgScan::CImgScan(QWidget* parent) : QObject(parent), m_parent(parent) {
  m_source = CProfileFile::AppProfile().getString(kScannerSection, kSourceKey);
  // umask can only be read by setting it, so it is set and then restored at once. For example, 022
  // gives page files the mode 0644.
  const mode_t mask = umask(022);
  umask(mask);
  m_fileMode = 0666 & ~mask;
}

CImgScan::~CImgScan() {
  if (m_thread) {
    // Abandon releases the worker from waiting on the GUI, and the cancel ends a read in progress,
    // so the wait that follows can finish.
    m_abandon = true;
    cancelScan();
    m_thread->wait();
    delete m_thread;
  }
  if (m_availabilityThread) {
    // A pending availability query is waited for before the object goes.
    m_availabilityThread->wait();
    delete m_availabilityThread;
  }
  // The device is closed last, after no thread uses its handle.
  m_device.close();
}

// Each name keeps one entry. A new value moves the entry to the end, so the replay applies options
// in the order they were last set.
void CImgScan::recordOptionValue(const QString& name, const QVariant& value) {
  for (qsizetype i = 0; i < m_optionValues.size(); ++i) {
    if (m_optionValues[i].first == name) {
      m_optionValues.removeAt(i);
      break;
    }
  }
  m_optionValues.append({name, value});
}

void CImgScan::showError(const QString& text) { QMessageBox::warning(m_parent, QStringLiteral("Lumetra"), text); }

bool CImgScan::IsScanAvailable() {
  // This is the blocking form: it waits for a pending query and then lists devices on the calling
  // thread. While a scan runs it answers true without listing.
  if (m_availabilityThread) m_availabilityThread->wait();
  if (isScanning()) return true;
  return !CSaneSession::listDevices().isEmpty();
}

void CImgScan::QueryAvailability() {
  // Only one query runs at a time. Its answer arrives through availabilityKnown.
  if (m_availabilityThread || isScanning()) return;
  // A shared flag is used so that it outlives both the thread's function and the finished handler.
  auto available = std::make_shared<bool>(false);
  m_availabilityThread = QThread::create([available] { *available = !CSaneSession::listDevices().isEmpty(); });
  // With this as context, the handler runs on this object's thread. The thread is waited for and
  // deleted there, then the pointer is cleared before the answer is emitted.
  connect(m_availabilityThread, &QThread::finished, this, [this, available] {
    m_availabilityThread->wait();
    delete m_availabilityThread;
    m_availabilityThread = nullptr;
    emit availabilityKnown(*available);
  });
  m_availabilityThread->start();
}

// The remembered device is used when it is listed, otherwise the first listed one. The result is
// empty when there are none.
QString CImgScan::deviceToUse(const QList<ScanDeviceInfo>& devices) const {
  for (const ScanDeviceInfo& device : devices) {
    if (device.name == m_source) return device.name;
  }
  return devices.isEmpty() ? QString() : devices.first().name;
}

// Returns 0 when a device is chosen, 1 when busy or cancelled, and 2 when no scanner is found.
int CImgScan::SelectSource() {
  if (m_availabilityThread) m_availabilityThread->wait();
  if (isScanning()) return 1;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QList<ScanDeviceInfo> devices = CSaneSession::listDevices();
  QApplication::restoreOverrideCursor();
  if (devices.isEmpty()) {
    showError(QStringLiteral("No scanner is available."));
    return 2;
  }
  CSelectSourceDlg dialog(devices, deviceToUse(devices), m_parent);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedDevice().isEmpty()) return 1;
  const QString chosen = dialog.selectedDevice();
  // A different device drops the stored options and closes the open one, so the next open uses the
  // new device.
  if (chosen != m_source) {
    // Options belong to the device they were set on.
    m_optionValues.clear();
    m_device.close();
    m_source = chosen;
  }
  CProfileFile::AppProfile().writeString(kScannerSection, kSourceKey, chosen);
  return 0;
}

// An open device is reused as it is. A fresh open gets the stored options replayed onto it.
bool CImgScan::openDevice(QString* error) {
  if (m_device.isOpen()) return true;
  const QString name = deviceToUse(CSaneSession::listDevices());
  if (name.isEmpty()) {
    *error = QStringLiteral("No scanner is available.");
    return false;
  }
  if (!m_device.open(name, error)) return false;
  applyOptionValues();
  return true;
}

void CImgScan::applyOptionValues() {
  for (const auto& [name, value] : std::as_const(m_optionValues)) {
    const int index = m_device.findOption(name);
    // Options the device does not know are skipped, and the result of setValue is not checked.
    if (index >= 0) m_device.setValue(index, value, nullptr, nullptr);
  }
}

int CImgScan::ShowScannerOptions() {
  if (m_availabilityThread) m_availabilityThread->wait();
  if (isScanning()) return 1;
  QString error;
  if (!openDevice(&error)) {
    showError(QStringLiteral("The scanner cannot be opened: %1").arg(error));
    return 1;
  }
  CScannerOptionsDlg dialog(&m_device, this, m_parent);
  dialog.exec();
  // The device is closed after the dialog even if it was open before. The next openDevice reopens
  // it and replays the recorded options.
  m_device.close();
  return 0;
}

int CImgScan::OpenScanner() {
  if (m_availabilityThread) m_availabilityThread->wait();
  if (isScanning()) return 1;
  // When setup is shown first, its failure stops the opening.
  if (m_showSetupBeforeScan && ShowScannerOptions() != 0) return 1;
  QString error;
  if (!openDevice(&error)) {
    showError(QStringLiteral("The scanner cannot be opened: %1").arg(error));
    return 1;
  }
  return 0;
}

int CImgScan::StartScan() {
  // OpenScanner must have opened the device, and no scan may be running.
  if (isScanning() || !m_device.isOpen()) return 1;
  // Only a template with m_scanTo equal to 4 and a TIFF or BMP file type can be scanned to.
  if (m_template.isEmpty() || m_scanTo != 4 || (m_fileType != kTiff && m_fileType != kBmp)) {
    showError(QStringLiteral("Scanned pages can only be written as TIFF or BMP files named from a template."));
    return 1;
  }
  m_cancel = false;
  m_abandon = false;
  m_closeAfterScan = false;
  // Permits left over from an earlier scan are drained, so the worker waits for this scan's own
  // handling.
  m_pageHandled.acquire(m_pageHandled.available());
  m_thread = QThread::create([this] { runPages(); });
  m_thread->start();
  if (m_showStopScanBox) {
    // A range of 0..0 shows a busy indicator. The dialog stays open until onScanEnded closes it,
    // and its Cancel calls cancelScan.
    m_progress = new QProgressDialog(QStringLiteral("Scanning page 1 ..."), QStringLiteral("Cancel"), 0, 0, m_parent);
    m_progress->setWindowTitle(QStringLiteral("Lumetra"));
    m_progress->setWindowModality(Qt::NonModal);
    m_progress->setMinimumDuration(0);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    connect(m_progress, &QProgressDialog::canceled, this, &CImgScan::cancelScan);
    m_progress->show();
  }
  return 0;
}

int CImgScan::CloseScanner() {
  if (isScanning()) {
    // During a scan the close is deferred to onScanEnded.
    m_closeAfterScan = true;
  } else {
    m_device.close();
  }
  return 0;
}

void CImgScan::cancelScan() {
  // Without a scan thread there is nothing to cancel.
  if (!m_thread) return;
  m_cancel = true;
  // SANE lets a read in progress be ended from another thread.
  if (m_device.isOpen()) sane_cancel(m_device.handle());
}

void CImgScan::runPages() {
  // This runs on the worker thread, using the settings as they stood when StartScan was called.
  const QString extension = m_fileType == kBmp ? QStringLiteral(".bmp") : QStringLiteral(".tif");
  const QString directory = QFileInfo(m_template).absolutePath();
  SANE_Handle handle = m_device.handle();

  // A flatbed gives one page; a feeder pages until it is empty.
  const int sourceIndex = m_device.findOption(QStringLiteral(SANE_NAME_SCAN_SOURCE));
  const QString source = sourceIndex >= 0 ? m_device.value(sourceIndex).toString() : QString();
  // A source whose name contains feeder, ADF or duplex, in any case, keeps the loop going after
  // the first page.
  const bool feeder = source.contains(QLatin1String("feeder"), Qt::CaseInsensitive) ||
                      source.contains(QLatin1String("ADF"), Qt::CaseInsensitive) ||
                      source.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
  double xResolution = m_device.number(QStringLiteral(SANE_NAME_SCAN_X_RESOLUTION));
  double yResolution = m_device.number(QStringLiteral(SANE_NAME_SCAN_Y_RESOLUTION));
  const double resolution = m_device.number(QStringLiteral(SANE_NAME_SCAN_RESOLUTION));
  // An axis without its own resolution takes the common one.
  if (!(xResolution > 0)) xResolution = resolution;
  if (!(yResolution > 0)) yResolution = resolution;

  int pages = 0;
  QString error;
  while (!m_cancel && pages < m_pageCount) {
    const SANE_Status status = sane_start(handle);
    if (status == SANE_STATUS_NO_DOCS) {
      // An empty feeder is an error only before the first page; later it means the stack is done.
      if (pages == 0) error = QStringLiteral("There is no document in the feeder.");
      break;
    }
    if (status == SANE_STATUS_CANCELLED) break;
    if (status != SANE_STATUS_GOOD) {
      error = QStringLiteral("The scanner reports: %1").arg(CSaneDevice::statusText(status));
      break;
    }
    PageImage page;
    page.xResolution = xResolution;
    page.yResolution = yResolution;
    QString readError;
    const ReadResult read = readPage(handle, &page, &readError);
    if (read == ReadResult::kCancelled || m_cancel) break;
    if (read == ReadResult::kFailed) {
      error = QStringLiteral("The scanner reports: %1").arg(readError);
      break;
    }

    // The page is written under a private name, then moved to the first
    // free page name.
    QByteArray temporary = QFile::encodeName(directory + QStringLiteral("/.lumetra-scan-XXXXXX") + extension);
    // mkstemps replaces the Xs and keeps the extension's length as suffix, creating the file in
    // the pages' own directory.
    const int descriptor = mkstemps(temporary.data(), int(extension.size()));
    if (descriptor < 0) {
      error = QStringLiteral("No page file can be written in %1.").arg(directory);
      break;
    }
    // mkstemps creates the file private, so its mode is set to the umask-derived one that a normal
    // file would get.
    fchmod(descriptor, mode_t(m_fileMode));
    ::close(descriptor);
    const QString temporaryPath = QFile::decodeName(temporary);
    QString writeError;
    const bool written = m_fileType == kBmp ? WritePageBmp(page, temporaryPath, &writeError)
                                            : WritePageTiff(page, temporaryPath, &writeError);
    // On any failure the temporary file is removed and the writer's or the placement's error is
    // reported.
    if (!written || PlacePageFile(temporaryPath, m_template, extension, &writeError).isEmpty()) {
      QFile::remove(temporaryPath);
      error = writeError;
      break;
    }
    ++pages;

    // The window adds the page before the next one is written, so that it
    // finds this page as the newest.
    QMetaObject::invokeMethod(
        this, [this, pages] { onPageWritten(pages); }, Qt::QueuedConnection);
    // The wait is made in 50 ms slices so that abandon, set by the destructor, can end it without
    // a deadlock.
    while (!m_pageHandled.tryAcquire(1, 50)) {
      if (m_abandon) break;
    }
    // A flatbed stops after one page, and abandoning stops at once.
    if (!feeder || m_abandon) break;
  }
  // The scan session is ended on every way out of the loop.
  sane_cancel(handle);
  // The result is handed to the GUI thread, which joins this thread.
  QMetaObject::invokeMethod(
      this, [this, pages, error] { onScanEnded(pages, error); }, Qt::QueuedConnection);
}

// This runs on the GUI thread. The release lets the worker scan the next page only after
// pageDone's receivers have run.
void CImgScan::onPageWritten(int page) {
  if (m_progress) m_progress->setLabelText(QStringLiteral("Pages scanned: %1").arg(page));
  emit pageDone(page);
  m_pageHandled.release();
}

void CImgScan::onScanEnded(int pages, const QString& error) {
  // The worker has posted this as its last act, so the wait is short.
  if (m_thread) {
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
  }
  if (m_progress) {
    m_progress->close();
    m_progress->deleteLater();
  }
  // A close requested during the scan is carried out now.
  if (m_closeAfterScan) m_device.close();
  m_closeAfterScan = false;
  // The error is shown before scanFinished is emitted.
  if (!error.isEmpty()) showError(error);
  emit scanFinished(pages, error);
}

// The scanner of the main window, on SANE: whether a scanner is available,
// the choice of the source, its options, and the scan itself, which runs off
// the window's thread and writes each page as a numbered page file from the
// template (see page_files.h). pageDone is emitted on the window's thread
// once per page, after the page file is in place and before the next one is
// written.
#pragma once

#include "desktop/sane_device.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QVariant>
#include <atomic>
#include <memory>

class QProgressDialog;
class QThread;
class QWidget;

class CImgScan : public QObject {
  Q_OBJECT

 public:
  // Page file types.
  enum FileType { kTiff = 1, kAwd = 2, kBmp = 3 };

  // parent also owns the dialogs the scanner shows.
  explicit CImgScan(QWidget* parent);
  // Cancels a running scan and waits for it.
  ~CImgScan() override;

  // Properties, set before a scan.
  // The page file template, e.g. "/scans/page*".
  const QString& templatePath() const { return m_template; }
  void setTemplatePath(const QString& path) { m_template = path; }
  int fileType() const { return m_fileType; }
  void setFileType(int type) { m_fileType = type; }
  // The most pages one scan takes (32767: as many as the feeder holds).
  int pageCount() const { return m_pageCount; }
  void setPageCount(int count) { m_pageCount = count; }
  // Show the options dialog before every scan.
  void setShowSetupBeforeScan(bool show) { m_showSetupBeforeScan = show; }
  // One file per page (false) or all pages in one file (true; not offered:
  // pages are always written one per file).
  void setMultiPage(bool multiPage) { m_multiPage = multiPage; }
  // Where pages go: 4 is files named from the template, the only kind.
  void setScanTo(int scanTo) { m_scanTo = scanTo; }
  // Show the box with the page count and the Cancel button while scanning.
  void setShowStopScanBox(bool show) { m_showStopScanBox = show; }

  // True when SANE lists at least one device. Blocks while SANE looks.
  bool IsScanAvailable();
  // The same, looked up off the window's thread; availabilityKnown follows.
  void QueryAvailability();
  // Lets the user choose the device; 0 when chosen, 1 when cancelled, 2
  // when there is no device.
  int SelectSource();
  // Shows the options of the device; 0 when shown, else nonzero after a
  // message.
  int ShowScannerOptions();

  // The scan: open the device, start the pages, close the device (once the
  // pages are done). Each returns 0 when done, nonzero after a message.
  int OpenScanner();
  int StartScan();
  int CloseScanner();

  bool isScanning() const { return m_thread != nullptr; }
  // Stops a running scan after the page being read.
  void cancelScan();

  // The chosen device ("" before a choice: the first listed one is used).
  QString source() const { return m_source; }
  // Option values set through the options dialog since the device was
  // chosen, in the order they were set; applied whenever it is opened.
  const QList<QPair<QString, QVariant>>& optionValues() const { return m_optionValues; }
  void recordOptionValue(const QString& name, const QVariant& value);

 signals:
  void availabilityKnown(bool available);
  // A page file is in place (page counts from 1).
  void pageDone(int page);
  // The scan has ended: pages written, and an error text ("" when none).
  void scanFinished(int pages, const QString& error);

 private:
  // The device to use: the chosen one when listed, else the first listed.
  QString deviceToUse(const QList<ScanDeviceInfo>& devices) const;
  bool openDevice(QString* error);
  void applyOptionValues();
  void runPages();
  void onPageWritten(int page);
  void onScanEnded(int pages, const QString& error);
  void showError(const QString& text);

  QWidget* m_parent;
  CSaneSession m_session;
  CSaneDevice m_device;
  QString m_source;
  QList<QPair<QString, QVariant>> m_optionValues;

  QString m_template;
  int m_fileType = kTiff;
  int m_pageCount = 32767;
  bool m_showSetupBeforeScan = false;
  bool m_multiPage = false;
  int m_scanTo = 4;
  bool m_showStopScanBox = true;

  unsigned m_fileMode = 0644;  // of page files: 0666 less the umask
  QThread* m_thread = nullptr;
  QThread* m_availabilityThread = nullptr;
  bool m_closeAfterScan = false;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_abandon{false};
  QSemaphore m_pageHandled;
  QPointer<QProgressDialog> m_progress;
};

// The main window: the image view, the file list, the command buttons, the
// progress bar and the menus. Every key press inside the window comes to
// this window's key handling (no Tab, Enter or Esc navigation).
#pragma once

#include "desktop/url_opener.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <QSize>
#include <QStringList>

class CDirectoryMonitor;
class CFileListCtrl;
class CGradientProgressCtrl;
class CIconButton;
class CImgEdit;
class CImgScan;
class CPreviewConverter;
class CSplitterBar;
class QAction;
class QActionGroup;
class QKeyEvent;
class QMenu;
class QMenuBar;

class CLumetraDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CLumetraDlg(QWidget* parent = nullptr);

  // The smallest size; the window opens a fifth larger on every side.
  static QSize designedSize() { return QSize(640, 480); }

  CFileListCtrl* fileList() const { return m_fileList; }
  CGradientProgressCtrl* progressBar() const { return m_progress; }
  CImgEdit* imageView() const { return m_imageView; }
  CImgScan* imageScan() const { return m_scan; }
  bool autoShowImage() const { return m_autoShowImage; }

  // Where files, help, web and mail are opened (the desktop by default).
  void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

  // Where the engine and the OCR program are looked for (the program's own
  // directory by default).
  void setApplicationDirectory(const QString& directory);
  const QString& applicationDirectory() const { return m_applicationDirectory; }

  // Asks save mode 0's question: a PDF file to write (directory false) or an
  // output directory (directory true). Empty when the user cancels.
  using OutputQuestion = std::function<QString(bool directory)>;
  void setOutputQuestion(OutputQuestion question) { m_askOutput = std::move(question); }

  // True while Make PDF runs.
  bool isMakingPdf() const { return m_makingPdf; }

  // Appends a row for each path, in order, without any check.
  void AddPathsToList(const QStringList& paths);

  // Make PDF: the output question, the engine runs and the encryption.
  // 1 when it ran to the end, 0 when it was cancelled or a list file could
  // not be written. The engine runs off the window's thread; the window
  // stays responsive meanwhile.
  int MakePdf();

  // Sets the progress bar to (index * 100 + 99) / count and lets the window
  // repaint.
  void StepProgress(int index, int count);

  // The directory monitor: starts its thread (1 when started) and shows its
  // state in the File menu.
  int StartMonitor();
  void StopMonitor();
  void UpdateMonitorMenuText();
  CDirectoryMonitor* directoryMonitor() const { return m_directoryMonitor; }

  // Scanning: enables Acquire when a scanner is available (looked up off
  // the window's thread; grayed until known).
  void UpdateAcquireCommand();
  // A scanned page is in place: adds the newest page file to the list.
  void OnScanPageDone();

 public slots:
  void OnAddFiles();
  void OnAddDirectory();
  void OnSetting();
  void OnMakePdf();
  void OnMoveUp();
  void OnMoveDown();
  void OnViewImage();
  void OnDeleteSelected();
  void OnDeleteAll();
  void OnAutoShowImage();
  void OnSelectSource();
  void OnAcquire();
  void OnScannerOptions();
  void OnMonitor();
  void OnZoom(int command);
  void OnHelp();
  void OnWeb();
  void OnSupport();
  void OnAbout();
  // Previews the selected file in the image view.
  void ShowSelectedImage();

 public slots:
  // The window does not close while Make PDF runs.
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void onListContextMenu(const QPoint& position);
  void onPreviewConverted(const QString& source, const QString& preview, bool ok);
  void onScanFinished();

 private:
  void createMenus();
  void createControls();
  void placeOnScreen();
  void OnKey(QKeyEvent* event);
  void setCommandButtonsEnabled(bool enabled);
  QString askOutput(bool directory);
  // Runs work on a thread of its own and returns its result; the window's
  // events are handled meanwhile.
  int runOffWindowThread(const std::function<int()>& work);
  void onEngineProgress(int message, const QString& first, const QString& second);
  QAction* addCommand(QMenu* menu, const QString& text, const char* name, void (CLumetraDlg::*slot)());

  CImgEdit* m_imageView = nullptr;
  CFileListCtrl* m_fileList = nullptr;
  CSplitterBar* m_splitter = nullptr;
  CGradientProgressCtrl* m_progress = nullptr;
  QList<CIconButton*> m_commandButtons;
  QMenuBar* m_menuBar = nullptr;
  QMenu* m_fileMenu = nullptr;
  QMenu* m_contextMenu = nullptr;
  QAction* m_acquire = nullptr;
  QAction* m_selectSource = nullptr;
  QAction* m_scannerOptions = nullptr;
  CImgScan* m_scan = nullptr;
  QAction* m_monitor = nullptr;
  QAction* m_autoShowImageAction = nullptr;
  QActionGroup* m_zoomGroup = nullptr;
  QString m_lastShownPath;
  CPreviewConverter* m_previewConverter = nullptr;
  bool m_autoShowImage = true;
  UrlOpener m_openUrl = OpenWithDesktop;
  QString m_applicationDirectory;
  OutputQuestion m_askOutput;
  bool m_makingPdf = false;
  CDirectoryMonitor* m_directoryMonitor = nullptr;
  // The part of the bar the current list-file run moves through by the
  // engine's messages, and the PDF it writes.
  int m_channelLow = 0;
  int m_channelHigh = 0;
  QString m_channelOutput;
  bool m_channelMatched = false;
};

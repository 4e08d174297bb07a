// The main window.
#include "desktop/lumetra_dlg.h"

#include "desktop/about_dlg.h"
#include "desktop/app_directory.h"
#include "desktop/app_icons.h"
#include "desktop/convert_with_engine.h"
#include "desktop/directory_monitor.h"
#include "desktop/file_list_ctrl.h"
#include "desktop/folder_browser.h"
#include "desktop/gradient_progress_ctrl.h"
#include "desktop/icon_button.h"
#include "desktop/image_manager.h"
#include "desktop/image_files.h"
#include "desktop/img_edit.h"
#include "desktop/img_scan.h"
#include "desktop/make_pdf_plan.h"
#include "desktop/page_files.h"
#include "desktop/preview_converter.h"
#include "desktop/profile_file.h"
#include "desktop/progress_listener.h"
#include "desktop/property_sheet_with_logo_dlg.h"
#include "desktop/settings_sheet.h"
#include "desktop/splitter_bar.h"
#include "platform/tempfile.h"

#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace {

// A zoom command is kFirstZoomCommand plus an index into kZoomPercents, so 32789 is 25% and
// kZoom100Command, 32792, is index 3, which is 100%.
const int kFirstZoomCommand = 32789;
const int kZoom100Command = 32792;
const double kZoomPercents[] = {25, 50, 75, 100, 150, 200, 400};

// Section names in the settings file; kParameterSection holds InitialDir, which Add Files and Add
// Directory share, so each opens where the other last ended.
const QString kWindowSection = QStringLiteral("CLumetraDlg");
const QString kParameterSection = QStringLiteral("Paramter");

// The filter list of the Add Files dialog, the first one preselected.
QString addFilesFilter() {
  // Each filter is a caption followed by patterns in parentheses, which Qt reads from the last
  // parentheses; "png" becomes "PNG File(*.png) (*.png)"; filters are joined with ";;", Qt's
  // separator.
  QStringList filters = {QStringLiteral("TIF File(*.tif;*.tiff) (*.tif *.tiff)"),
                         QStringLiteral("JPG File(*.jpg;*.jpeg) (*.jpg *.jpeg)"),
                         QStringLiteral("BMP File(*.bmp;*.dib) (*.bmp *.dib)")};
  for (const char* extension :
       {"png", "gif", "pcd", "ppm", "pnm", "pbm", "psd", "pdf", "pcx", "pic", "xbm", "xpm", "emf", "wmf", "tga"}) {
    const QString lower = QLatin1String(extension);
    filters.append(QStringLiteral("%1 File(*.%2) (*.%2)").arg(lower.toUpper(), lower));
  }
  filters.append(QStringLiteral("ALL File(*.*) (*)"));
  return filters.join(QStringLiteral(";;"));
}

// A private directory for the list files of one Make PDF run, removed with
// its contents when the run ends.
class ListFileDirectory {
 public:
  ListFileDirectory() {
    // mkdtemp replaces the trailing XXXXXX with unique characters and creates the directory for
    // the owner only; on failure m_path stays empty, and callers test path().isEmpty().
    QByteArray pattern = QFile::encodeName(QString::fromStdString(temp_directory())) + "/lumetra-lists-XXXXXX";
    if (mkdtemp(pattern.data())) m_path = QFile::decodeName(pattern);
  }
  ~ListFileDirectory() {
    if (!m_path.isEmpty()) QDir(m_path).removeRecursively();
  }
  // Copying is deleted, so only one object removes the directory when it is destroyed.
  ListFileDirectory(const ListFileDirectory&) = delete;
  ListFileDirectory& operator=(const ListFileDirectory&) = delete;
  const QString& path() const { return m_path; }

 private:
  QString m_path;
};

}  // namespace

CLumetraDlg::CLumetraDlg(QWidget* parent) : QDialog(parent), m_applicationDirectory(ApplicationDirectory()) {
  QString caption = QStringLiteral("Lumetra (Folioweave) v1.7");
  if (IsOcrAvailable()) caption += QStringLiteral(" - OCR Version");
  setWindowTitle(caption);
  setWindowIcon(ProgramIcon());
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  setSizeGripEnabled(true);
  setAcceptDrops(true);

  // createMenus must come first: createControls connects the scanner's availability signal to
  // m_acquire, which createMenus creates.
  createMenus();
  createControls();
  placeOnScreen();

  // Acquire stays disabled until the background availability query reports a scanner.
  UpdateAcquireCommand();
  m_directoryMonitor = new CDirectoryMonitor(EngineEnvironment{m_applicationDirectory, m_openUrl}, this);
  connect(m_directoryMonitor, &CDirectoryMonitor::stateChanged, this, &CLumetraDlg::UpdateMonitorMenuText);
  StartMonitor();
  UpdateMonitorMenuText();
  // Goes through OnZoom, so the 100% menu entry is checked and the view's zoom is set together.
  OnZoom(kZoom100Command);
  // The stored value overrides the member's initial value; any nonzero value turns it on, matching
  // the "1"/"0" that OnAutoShowImage writes.
  m_autoShowImage = CProfileFile::SettingsFile().getInt(kWindowSection, QStringLiteral("m_bAutoShowImage"),
                                                        m_autoShowImage ? 1 : 0) != 0;
  m_autoShowImageAction->setChecked(m_autoShowImage);

  // Key presses of every control of this window come to OnKey.
  qApp->installEventFilter(this);
}

// Each command gets an object name, and its triggered signal runs the slot; the action is returned
// so callers can keep it for enabling or put it into a second menu.
QAction* CLumetraDlg::addCommand(QMenu* menu, const QString& text, const char* name, void (CLumetraDlg::*slot)()) {
  QAction* action = menu->addAction(text);
  action->setObjectName(QLatin1String(name));
  connect(action, &QAction::triggered, this, slot);
  return action;
}

void CLumetraDlg::createMenus() {
  m_menuBar = new QMenuBar(this);

  m_fileMenu = m_menuBar->addMenu(QStringLiteral("File(&F)"));
  addCommand(m_fileMenu, QStringLiteral("&Add Files ...\tInsert"), "actionAddFiles", &CLumetraDlg::OnAddFiles);
  addCommand(m_fileMenu, QStringLiteral("Add &Directory ..."), "actionAddDirectory", &CLumetraDlg::OnAddDirectory);
  m_fileMenu->addSeparator();
  m_selectSource =
      addCommand(m_fileMenu, QStringLiteral("&Select Source ..."), "actionSelectSource", &CLumetraDlg::OnSelectSource);
  m_acquire = addCommand(m_fileMenu, QStringLiteral("&Acquire ..."), "actionAcquire", &CLumetraDlg::OnAcquire);
  m_scannerOptions = addCommand(m_fileMenu, QStringLiteral("Set Scanner &Options ..."), "actionScannerOptions",
                                &CLumetraDlg::OnScannerOptions);
  m_fileMenu->addSeparator();
  addCommand(m_fileMenu, QStringLiteral("Lumetra &Setting ..."), "actionSetting", &CLumetraDlg::OnSetting);
  m_monitor = addCommand(m_fileMenu, QStringLiteral("&Monitor A Special Directory ..."), "actionMonitor",
                         &CLumetraDlg::OnMonitor);
  m_fileMenu->addSeparator();
  // Exit goes through done(), which refuses to close the window while a PDF is being made.
  addCommand(m_fileMenu, QStringLiteral("E&xit"), "actionExit", &CLumetraDlg::accept);

  QMenu* imageMenu = m_menuBar->addMenu(QStringLiteral("Image(&I)"));
  m_zoomGroup = new QActionGroup(this);
  // Exclusive, so checking one zoom entry unchecks the entry checked before.
  m_zoomGroup->setExclusive(true);
  for (int index = 0; index < 7; ++index) {
    QAction* zoom = imageMenu->addAction(QStringLiteral("Zoom &%1%").arg(kZoomPercents[index]));
    zoom->setObjectName(QStringLiteral("actionZoom%1").arg(kZoomPercents[index]));
    zoom->setCheckable(true);
    m_zoomGroup->addAction(zoom);
    // The index is turned back into a command number, so the menu and OnZoom share one numbering.
    connect(zoom, &QAction::triggered, this, [this, index] { OnZoom(kFirstZoomCommand + index); });
  }
  imageMenu->addSeparator();
  m_autoShowImageAction =
      addCommand(imageMenu, QStringLiteral("Auto &Show Image"), "actionAutoShowImage", &CLumetraDlg::OnAutoShowImage);
  // The checked state is set again by OnAutoShowImage from m_autoShowImage, so the mark and the
  // flag cannot drift apart.
  m_autoShowImageAction->setCheckable(true);
  imageMenu->addSeparator();
  // The text after the tab only labels the key; no shortcut is set, and Enter, Del, Ctrl+O and
  // Ctrl+P reach the commands through OnKey.
  QAction* view = addCommand(imageMenu, QStringLiteral("View &Image Document\tEnter"), "actionViewImage",
                             &CLumetraDlg::OnViewImage);
  QAction* deleteSelected = addCommand(imageMenu, QStringLiteral("&Delete Selected Items\tDel"), "actionDeleteSelected",
                                       &CLumetraDlg::OnDeleteSelected);
  QAction* deleteAll =
      addCommand(imageMenu, QStringLiteral("Delete &All Items"), "actionDeleteAll", &CLumetraDlg::OnDeleteAll);
  imageMenu->addSeparator();
  QAction* moveUp = addCommand(imageMenu, QStringLiteral("Move &Up\tCtrl+O"), "actionMoveUp", &CLumetraDlg::OnMoveUp);
  QAction* moveDown =
      addCommand(imageMenu, QStringLiteral("Move &Down\tCtrl+P"), "actionMoveDown", &CLumetraDlg::OnMoveDown);

  QMenu* helpMenu = m_menuBar->addMenu(QStringLiteral("Help(&H)"));
  addCommand(helpMenu, QStringLiteral("&Help ..."), "actionHelp", &CLumetraDlg::OnHelp);
  addCommand(helpMenu, QStringLiteral("Lumetra on the web ..."), "actionWeb", &CLumetraDlg::OnWeb);
  addCommand(helpMenu, QStringLiteral("Technical Support ..."), "actionSupport", &CLumetraDlg::OnSupport);
  helpMenu->addSeparator();
  addCommand(helpMenu, QStringLiteral("About Lumetra ..."), "actionAbout", &CLumetraDlg::OnAbout);

  // The list's right-click menu.
  m_contextMenu = new QMenu(this);
  addCommand(m_contextMenu, QStringLiteral("Add File(s)"), "actionContextAddFiles", &CLumetraDlg::OnAddFiles);
  // The context menu reuses the Image menu's actions, so both menus run the same slots.
  m_contextMenu->addActions({view, deleteSelected, deleteAll});
  m_contextMenu->addSeparator();
  m_contextMenu->addActions({moveUp, moveDown});
}

void CLumetraDlg::createControls() {
  m_imageView = new CImgEdit;
  m_imageView->setObjectName(QStringLiteral("imageView"));
  m_previewConverter = new CPreviewConverter(this);
  m_scan = new CImgScan(this);
  connect(m_scan, &CImgScan::availabilityKnown, m_acquire, &QAction::setEnabled);
  // Each finished page is added to the list by OnScanPageDone while the scan goes on.
  connect(m_scan, &CImgScan::pageDone, this, &CLumetraDlg::OnScanPageDone);
  connect(m_scan, &CImgScan::scanFinished, this, &CLumetraDlg::onScanFinished);
  connect(m_previewConverter, &CPreviewConverter::converted, this, &CLumetraDlg::onPreviewConverted);
  m_fileList = new CFileListCtrl;
  m_fileList->setObjectName(QStringLiteral("fileList"));
  m_splitter = new CSplitterBar(m_imageView, m_fileList, 30);
  m_splitter->setSizes({200, 160});
  m_progress = new CGradientProgressCtrl;
  m_progress->setObjectName(QStringLiteral("progress"));

  struct ButtonSpec {
    const char* theme;
    const char* fallback;
    const char* text;
    const char* name;
    void (CLumetraDlg::*slot)();
  };
  // Each button takes its icon from the desktop theme by name, with a bundled file as fallback.
  const ButtonSpec specs[] = {
      {"list-add", "add.png", "Add File(s)", "buttonAddFiles", &CLumetraDlg::OnAddFiles},
      {"preferences-system", "setting.png", "Setting", "buttonSetting", &CLumetraDlg::OnSetting},
      {"document-export", "makepdf.png", "Make PDF", "buttonMakePdf", &CLumetraDlg::OnMakePdf},
      {"go-up", "up.png", "Move Up", "buttonMoveUp", &CLumetraDlg::OnMoveUp},
      {"go-down", "down.png", "Move Down", "buttonMoveDown", &CLumetraDlg::OnMoveDown},
      {"window-close", "close.png", "Close", "buttonClose", &CLumetraDlg::accept},
  };
  auto* buttonRow = new QHBoxLayout;
  for (const ButtonSpec& spec : specs) {
    auto* button =
        new CIconButton(ThemedIcon(QLatin1String(spec.theme), QLatin1String(spec.fallback)), QLatin1String(spec.text));
    button->setObjectName(QLatin1String(spec.name));
    connect(button, &QToolButton::clicked, this, spec.slot);
    buttonRow->addWidget(button);
    // The buttons are kept so setCommandButtonsEnabled can disable all of them, Close included,
    // while a PDF is made.
    m_commandButtons.append(button);
  }
  buttonRow->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(m_menuBar);
  layout->addWidget(m_splitter, 1);
  layout->addWidget(m_progress);
  layout->addLayout(buttonRow);

  // A single click shows the clicked image; a double click opens it.
  connect(m_fileList, &QTreeWidget::itemClicked, this, &CLumetraDlg::ShowSelectedImage);
  connect(m_fileList, &QTreeWidget::itemDoubleClicked, this, &CLumetraDlg::OnViewImage);
  connect(m_fileList, &QWidget::customContextMenuRequested, this, &CLumetraDlg::onListContextMenu);
}

// The window starts a fifth larger than its designed size on every side, then is fitted to the
// available screen area but never made smaller than designed: 600x400 becomes 840x560, centred; a
// screen smaller than the design still gets 600x400.
void CLumetraDlg::placeOnScreen() {
  const QSize designed = designedSize();
  setMinimumSize(designed);
  QRect frame(QPoint(0, 0), designed);
  frame.adjust(-designed.width() / 5, -designed.height() / 5, designed.width() / 5, designed.height() / 5);
  QSize size = frame.size();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    size = size.boundedTo(available.size()).expandedTo(designed);
    resize(size);
    move(available.center() - QPoint(size.width() / 2, size.height() / 2));
  } else {
    resize(size);
  }
}

void CLumetraDlg::AddPathsToList(const QStringList& paths) {
  // Paths are appended in the order given.
  for (const QString& path : paths) m_fileList->appendFile(path);
}

void CLumetraDlg::OnAddFiles() {
  const CProfileFile settings = CProfileFile::SettingsFile();
  const QString initial = settings.getString(kParameterSection, QStringLiteral("InitialDir"));
  const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Lumetra"), initial, addFilesFilter());
  // An empty list means the dialog was cancelled; nothing is stored then.
  if (files.isEmpty()) return;
  // The folder of the first chosen file becomes the next starting folder.
  settings.writeString(kParameterSection, QStringLiteral("InitialDir"), QFileInfo(files.first()).absolutePath());
  AddPathsToList(files);
}

void CLumetraDlg::OnAddDirectory() {
  const CProfileFile settings = CProfileFile::SettingsFile();
  const QString initial = settings.getString(kParameterSection, QStringLiteral("InitialDir"));
  const QString directory = CFolderBrowser::Browse(this, QStringLiteral("Please select a directory:"), initial);
  if (directory.isEmpty()) return;
  settings.writeString(kParameterSection, QStringLiteral("InitialDir"), directory);
  QStringList paths;
  // Subfolders are searched too; the list changes only when at least one image file was found.
  if (ScanImageFiles(directory, paths, /*subdirectories=*/true) > 0) AddPathsToList(paths);
}

void CLumetraDlg::OnSetting() { CreateSettingsSheet(IsOcrAvailable(), this)->exec(); }

void CLumetraDlg::setCommandButtonsEnabled(bool enabled) {
  for (CIconButton* button : std::as_const(m_commandButtons)) button->setEnabled(enabled);
}

// MakePdf runs event loops, so the buttons are disabled first to keep a second run or a close from
// starting inside the first; the bar is reset whatever MakePdf returns.
void CLumetraDlg::OnMakePdf() {
  if (m_fileList->rowCount() == 0) return;
  setCommandButtonsEnabled(false);
  MakePdf();
  setCommandButtonsEnabled(true);
  m_progress->setValue(0);
}

void CLumetraDlg::done(int result) {
  // MakePdf keeps working on this window through nested event loops, so closing it then is
  // ignored.
  if (m_makingPdf) return;
  QDialog::done(result);
}

QString CLumetraDlg::askOutput(bool directory) {
  // When m_askOutput is set it replaces both dialogs.
  if (m_askOutput) return m_askOutput(directory);
  if (directory) {
    QString path;
    // An empty path means the folder choice was cancelled.
    BrowseOutputDirectory(this, path);
    return path;
  }
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("PDF File(*.pdf) (*.pdf)"));
  // A name typed without extension gets ".pdf": "report" becomes "report.pdf".
  dialog.setDefaultSuffix(QStringLiteral("pdf"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

// The work runs on a new thread while a local event loop keeps the window responsive; the thread
// lambda holds references to locals of this frame, which is why the thread is waited for before
// returning.
int CLumetraDlg::runOffWindowThread(const std::function<int()>& work) {
  int result = -1;
  bool finished = false;
  QEventLoop loop;
  QThread* thread = QThread::create([&result, &work] { result = work(); });
  connect(thread, &QThread::finished, &loop, [&finished, &loop] {
    finished = true;
    loop.quit();
  });
  thread->start();
  // The loop may also be left when the application quits; the work is
  // waited for in any case.
  while (!finished && thread->isRunning()) loop.exec();
  // After this wait, result holds work's value and the thread can be deleted.
  thread->wait();
  delete thread;
  return result;
}

void CLumetraDlg::StepProgress(int index, int count) {
  if (count <= 0) return;
  // Sets the bar to the end of the step being started, rounded up: with 3 steps, index 0 gives 33,
  // index 1 gives 66 and index 2 gives 99; processEvents repaints the bar during the loop.
  m_progress->setValue((index * 100 + 99) / count);
  QCoreApplication::processEvents();
}

void CLumetraDlg::onEngineProgress(int message, const QString& first, const QString& second) {
  // An empty m_channelOutput means no list run is in progress, so every message is ignored.
  if (m_channelOutput.isEmpty()) return;
  // Only the messages of this window's run: its line messages name its PDF.
  if (message == CProgressListener::kLine) m_channelMatched = second == m_channelOutput;
  if (message == CProgressListener::kDone) m_channelMatched = false;
  if (message != CProgressListener::kPercent || !m_channelMatched) return;
  // The engine's percent is clamped to 0..100, and text that is not a number counts as 0.
  const int percent = std::clamp(first.toInt(), 0, 100);
  // Maps the percent into the step's range: with low 33, high 66 and 50%, the bar shows 33 + 33 *
  // 50 / 100 = 49.
  m_progress->setValue(m_channelLow + (m_channelHigh - m_channelLow) * percent / 100);
}

// Returns 0 when the user cancels or nothing can be done, and 1 once every planned job has run.
int CLumetraDlg::MakePdf() {
  const CProfileFile profile = CProfileFile::AppProfile();
  const QString section = QStringLiteral("SaveMode");
  const int makeMode = profile.getInt(section, QStringLiteral("m_iMakePDFMode"), 0);
  const int saveMode = profile.getInt(section, QStringLiteral("m_iSaveMode"), 0);
  QString target = profile.getString(section, QStringLiteral("m_szFilenameORPath"));
  const bool view = profile.getInt(QStringLiteral("BaseSettingDlg"), QStringLiteral("m_bCheckView"), 0) != 0;

  // Mode 2 sorts the list itself by folder before it is copied, so the user sees the order used.
  if (makeMode == 2) m_fileList->sortRows(FileListEntry::kDirectory, Qt::AscendingOrder);
  if (saveMode == 0) {
    // Save mode 0 asks each time: a folder in modes 1 and 2, one PDF file in mode 0.
    target = askOutput(/*directory=*/makeMode != 0);
    if (target.isEmpty()) return 0;
  }

  // The run works on the list as it is now; the list may change meanwhile.
  QList<FileListEntry> rows;
  for (int row = 0; row < m_fileList->rowCount(); ++row) rows.append(m_fileList->entry(row));
  if (rows.isEmpty()) return 0;

  ListFileDirectory listDirectory;
  // Every mode but 1 writes list files, so a folder that could not be created stops the run here.
  if (makeMode != 1 && listDirectory.path().isEmpty()) return 0;
  const MakePdfPlan plan = PlanMakePdf(makeMode, saveMode, target, rows, listDirectory.path());
  // Returns before m_makingPdf is set, so the window can still close after this failure.
  if (!WriteListFiles(plan.listFiles)) return 0;

  m_makingPdf = true;
  // A list-file run moves the bar per image within its step.
  CProgressListener channel;
  connect(&channel, &CProgressListener::messageReceived, this, &CLumetraDlg::onEngineProgress);
  const EngineEnvironment environment{m_applicationDirectory, m_openUrl};
  // listDirectory lives until this function returns, so the list files exist for every job.
  const int count = static_cast<int>(plan.jobs.size());
  for (int index = 0; index < count; ++index) {
    StepProgress(index, count);
    // The job is copied, and the lambda takes it by value, so the worker thread never reads plan.
    const EngineJob job = plan.jobs[index];
    // Only list runs, and only when the channel listens, get per-image progress; other jobs move
    // the bar a whole step at a time.
    if (job.listRun && channel.isListening()) {
      m_channelLow = index * 100 / count;
      // The step's upper bound is the value StepProgress has just set.
      m_channelHigh = m_progress->value();
      m_channelOutput = job.output;
      m_channelMatched = false;
      m_progress->setValue(m_channelLow);
    }
    runOffWindowThread([job, view, environment] {
      // The settings are read inside the work, so each job reads them when it starts.
      return ConvertWithEngine(job.input, job.output, view, EngineSettings::Read(), environment);
    });
    // Every message of the run is waiting by now.
    channel.drain();
    // Clearing the output makes onEngineProgress ignore stray messages until the next list run.
    m_channelOutput.clear();
  }
  // Nothing returns between setting and clearing m_makingPdf, so closing is always allowed again
  // afterwards.
  m_makingPdf = false;
  return 1;
}

// -1 moves the selected row one place up, +1 one place down.
void CLumetraDlg::OnMoveUp() { m_fileList->moveSelectedRow(-1); }

void CLumetraDlg::OnMoveDown() { m_fileList->moveSelectedRow(+1); }

void CLumetraDlg::OnViewImage() {
  // Each selected row is opened by file URL; nothing happens without a selection.
  for (int row : m_fileList->selectedRows()) m_openUrl(QUrl::fromLocalFile(m_fileList->fullPath(row)));
}

void CLumetraDlg::OnDeleteSelected() { m_fileList->deleteSelectedRows(); }

void CLumetraDlg::OnDeleteAll() { m_fileList->deleteAllRows(); }

void CLumetraDlg::OnAutoShowImage() {
  m_autoShowImage = !m_autoShowImage;
  m_autoShowImageAction->setChecked(m_autoShowImage);
  // Stored as "1" or "0", which the constructor reads back as a number.
  CProfileFile::SettingsFile().writeString(kWindowSection, QStringLiteral("m_bAutoShowImage"),
                                           m_autoShowImage ? QStringLiteral("1") : QStringLiteral("0"));
}

void CLumetraDlg::OnSelectSource() {
  m_scan->SelectSource();
  // A new source may change whether a scanner can be used, so availability is asked again.
  UpdateAcquireCommand();
}

void CLumetraDlg::OnAcquire() {
  const QString chosen =
      QFileDialog::getSaveFileName(this, QStringLiteral("Lumetra"), QString(),
                                   QStringLiteral("TIFF File(*.TIF;*.TIFF) (*.tif *.tiff);;BMP File(*.BMP) (*.bmp)"));
  if (chosen.isEmpty()) return;
  // The template: the chosen path without its extension, then "*".
  const QFileInfo info(chosen);
  const QString suffix = info.suffix();
  const QString stem = suffix.isEmpty() ? chosen : chosen.left(chosen.size() - suffix.size() - 1);
  // "bmp" in any case gives BMP pages; "tif", "tiff" or any other extension gives TIFF.
  const bool bmp = suffix.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0;

  // The scanner's properties only take effect on the next scan, so all of them are set before each
  // one.
  m_scan->setPageCount(32767);
  m_scan->setTemplatePath(stem + QLatin1Char('*'));
  m_scan->setShowSetupBeforeScan(false);
  m_scan->setFileType(bmp ? CImgScan::kBmp : CImgScan::kTiff);
  m_scan->setMultiPage(false);
  m_scan->setScanTo(4);
  m_scan->setShowStopScanBox(true);

  // This check blocks the window while SANE lists devices.
  if (!m_scan->IsScanAvailable()) {
    QMessageBox::information(this, QStringLiteral("Lumetra"), QStringLiteral("Please double check your scanner."),
                             QMessageBox::Ok);
    return;
  }
  // StartScan runs only when OpenScanner returned 0, and the commands are disabled only when both
  // succeeded.
  if (m_scan->OpenScanner() == 0 && m_scan->StartScan() == 0) {
    // The scan goes on off the window's thread; no second one meanwhile.
    m_selectSource->setEnabled(false);
    m_acquire->setEnabled(false);
    m_scannerOptions->setEnabled(false);
  }
  // Called whether or not the scan started; the device closes once the pages are done.
  m_scan->CloseScanner();
  // Brings the window back to the front after the scanner's dialogs.
  raise();
  activateWindow();
}

void CLumetraDlg::OnScanPageDone() {
  QString extension;
  // The extension follows the file type; an unknown type adds nothing.
  switch (m_scan->fileType()) {
    case CImgScan::kTiff:
      extension = QStringLiteral(".tif");
      break;
    case CImgScan::kAwd:
      extension = QStringLiteral(".awd");
      break;
    case CImgScan::kBmp:
      extension = QStringLiteral(".bmp");
      break;
    default:
      return;
  }
  // pageDone comes before the next page file is written, so the newest file matching the template
  // is the page just finished.
  AddPathsToList({FindNewestPageFile(m_scan->templatePath(), extension)});
}

void CLumetraDlg::onScanFinished() {
  m_selectSource->setEnabled(true);
  m_scannerOptions->setEnabled(true);
  // Acquire is not enabled directly: the new availability query enables it when a scanner is
  // listed.
  UpdateAcquireCommand();
}

void CLumetraDlg::OnScannerOptions() {
  m_scan->ShowScannerOptions();
  UpdateAcquireCommand();
}

void CLumetraDlg::UpdateAcquireCommand() {
  // During a scan Acquire stays disabled; otherwise it is disabled until availabilityKnown arrives
  // from the new query.
  if (m_scan->isScanning()) return;
  m_acquire->setEnabled(false);
  m_scan->QueryAvailability();
}

void CLumetraDlg::setApplicationDirectory(const QString& directory) {
  m_applicationDirectory = directory;
  // The monitor gets a new environment, so its later conversions use the new folder.
  m_directoryMonitor->setEnvironment(EngineEnvironment{m_applicationDirectory, m_openUrl});
}

void CLumetraDlg::OnMonitor() {
  CPropertySheetWithLogoDlg sheet(QStringLiteral("Folioweave"), QStringLiteral("Lumetra"), this);
  sheet.addPage(new CImageManager);
  sheet.setActivePage(0);
  // The monitor is restarted only when the sheet was accepted; the menu text is updated in either
  // case.
  if (sheet.exec() == QDialog::Accepted) StartMonitor();
  UpdateMonitorMenuText();
}

int CLumetraDlg::StartMonitor() {
  // Returns StartMonitor's result unchanged.
  const int started = m_directoryMonitor->StartMonitor();
  UpdateMonitorMenuText();
  return started;
}

void CLumetraDlg::StopMonitor() {
  m_directoryMonitor->StopMonitor();
  UpdateMonitorMenuText();
}

void CLumetraDlg::UpdateMonitorMenuText() {
  // The menu entry shows whether the monitor runs; stateChanged also calls this.
  m_monitor->setText(m_directoryMonitor->isRunning() ? QStringLiteral("&Monitor A Special Directory (Running) ...")
                                                     : QStringLiteral("&Monitor A Special Directory (Stoped) ..."));
}

void CLumetraDlg::OnZoom(int command) {
  // Commands outside the seven zoom entries are ignored: 32789 gives index 0, which is 25%.
  const int index = command - kFirstZoomCommand;
  if (index < 0 || index >= 7) return;
  // The entry is checked here too, so calls that do not come from the menu, such as the
  // constructor's, keep menu and view in step.
  m_zoomGroup->actions().at(index)->setChecked(true);
  m_imageView->setZoom(kZoomPercents[index]);
}

void CLumetraDlg::ShowSelectedImage() {
  const int row = m_fileList->firstSelectedRow();
  if (row < 0) return;
  const QString path = m_fileList->fullPath(row);
  // A row that is already shown is not loaded again; the path is recorded even with auto show off,
  // so turning it on shows nothing until the selection changes.
  if (path == m_lastShownPath) return;
  m_lastShownPath = path;
  if (!m_autoShowImage) return;
  const QString extension = QFileInfo(path).suffix();
  if (extension.compare(QLatin1String("tif"), Qt::CaseInsensitive) == 0 ||
      extension.compare(QLatin1String("tiff"), Qt::CaseInsensitive) == 0) {
    // TIFF files are shown directly.
    m_imageView->setImagePath(path);
    m_imageView->Display();
    return;
  }
  // Other formats are converted off the window's thread; the view changes
  // when the conversion has succeeded.
  m_previewConverter->request(path);
}

void CLumetraDlg::onPreviewConverted(const QString& source, const QString& preview, bool ok) {
  // A conversion that another selection has overtaken is not shown.
  if (!ok || source != m_lastShownPath || !m_autoShowImage) return;
  m_imageView->setImagePath(preview);
  m_imageView->Display();
}

void CLumetraDlg::OnHelp() { m_openUrl(QUrl::fromLocalFile(ApplicationDirectory() + QStringLiteral("/help.htm"))); }

// The web address and support mail come from build-time macros.
void CLumetraDlg::OnWeb() { m_openUrl(QUrl(QStringLiteral(LUMETRA_WEB_ADDRESS))); }

void CLumetraDlg::OnSupport() { m_openUrl(QUrl(QStringLiteral("mailto:" LUMETRA_SUPPORT_MAIL))); }

void CLumetraDlg::OnAbout() {
  CAboutDlg about(IsOcrAvailable(), m_openUrl, this);
  about.exec();
}

void CLumetraDlg::onListContextMenu(const QPoint& position) {
  // The context menu appears only while a row is selected; the position is in viewport coordinates
  // and is mapped to the screen.
  if (m_fileList->firstSelectedRow() < 0) return;
  m_contextMenu->popup(m_fileList->viewport()->mapToGlobal(position));
}

bool CLumetraDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool modifierOnly = key->key() == Qt::Key_Alt || key->key() == Qt::Key_Control ||
                              key->key() == Qt::Key_Shift || key->key() == Qt::Key_Meta;
    // The menu bar keeps its own keys while it has the keyboard.
    const bool inMenuBar = widget == m_menuBar || m_menuBar->isAncestorOf(widget);
    // Only key presses of this window's widgets are taken; dialogs and other windows keep their
    // keys, and keys pressed alone as modifiers pass through so combinations can be read.
    if (widget->window() == this && !modifierOnly && !inMenuBar) {
      OnKey(key);
      // Returning true swallows the key, so widgets never see it themselves; that is why OnKey
      // hands arrow keys to the list.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CLumetraDlg::OnKey(QKeyEvent* event) {
  // Ctrl+A selects all rows, Ctrl+O moves up and Ctrl+P moves down; A, O and P without Control,
  // and every key not listed, are dropped.
  const bool control = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnViewImage();
      return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
      m_fileList->navigate(event);
      // After the selection moves, the newly selected image is shown.
      ShowSelectedImage();
      return;
    case Qt::Key_Insert:
      OnAddFiles();
      return;
    case Qt::Key_Delete:
      OnDeleteSelected();
      return;
    case Qt::Key_A:
      if (control) m_fileList->selectAll();
      return;
    case Qt::Key_O:
      if (control) OnMoveUp();
      return;
    case Qt::Key_P:
      if (control) OnMoveDown();
      return;
    default:
      return;
  }
}

void CLumetraDlg::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry URLs are accepted.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CLumetraDlg::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    // Only local files are added; other URLs are skipped, and the drop is accepted even when none
    // is local.
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  }
  AddPathsToList(paths);
  event->acceptProposedAction();
}

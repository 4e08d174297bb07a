// Scanning against SANE's "test" backend (its configuration written into the
// suite's own SANE_CONFIG_DIR): availability, Select Source, the options
// dialog, Acquire into numbered page files added to the list, feeders,
// cancelling, and the page-file template rule.
#include "desktop/file_list_ctrl.h"
#include "desktop/img_scan.h"
#include "desktop/lumetra_dlg.h"
#include "desktop/page_files.h"
#include "desktop/profile_file.h"
#include "desktop/scanner_options_dlg.h"
#include "desktop/select_source_dlg.h"
#include "tests/desktop/desktop_test_support.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>
#include <dlfcn.h>
#include <memory>
#include <tiffio.h>

using desktop_test::home;

namespace {

// SANE unloads its backends when it exits, after which what the test
// backend keeps to the end shows up in the leak check without a module
// name. Kept loaded, it stays attributable (and suppressed as the outside
// library's own).
const bool kTestBackendKept = [] {
  // Each path is tried in turn and the first that loads ends the search. RTLD_NODELETE keeps the
  // module mapped after SANE closes its own handle, so what it still holds at exit keeps its
  // module name in the leak report.
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", "/usr/lib/sane/libsane-test.so.1"}) {
    if (dlopen(path, RTLD_NOW | RTLD_NODELETE)) return true;
  }
  // A missing library is not an error: the flag is false and the tests still run. The lambda runs
  // once, during static initialization, before any test starts.
  return false;
}();

// The test backend's settings: two devices, an 80 x 100 mm black page.
const char kTestConf[] =
    "number_of_devices 2\n"
    "mode Gray\n"
    "depth 8\n"
    "hand-scanner false\n"
    "three-pass false\n"
    "resolution_min 1.0\n"
    "resolution_max 1200.0\n"
    "resolution_quant 1.0\n"
    "resolution 50.0\n"
    "test-picture \"Solid black\"\n"
    "read-limit false\n"
    "read-delay false\n"
    "fuzzy-parameters false\n"
    "non-blocking false\n"
    "select-fd false\n"
    "enable-test-options false\n"
    "geometry_min 0.0\n"
    "geometry_max 200.0\n"
    "geometry_quant 1.0\n"
    "tl_x 0.0\n"
    "tl_y 0.0\n"
    "br_x 80.0\n"
    "br_y 100.0\n";

// With false, dll.conf is empty, so SANE loads no backend and finds no device; test.conf is
// written either way. The window is created after this runs, in init and in the test without a
// scanner, so each window sees the configuration written just before it.
void writeSaneConfig(bool withTestBackend) {
  const std::filesystem::path directory = home().path() / "sane";
  test_support::write_file((directory / "dll.conf").string(), withTestBackend ? "test\n" : "");
  test_support::write_file((directory / "test.conf").string(), kTestConf);
}

// A fresh directory for the pages of one test.
QString pageDirectory(const char* name) {
  // Anything left from an earlier run is removed first. Old page files would otherwise move the
  // numbering that the newest-page rule picks and spoil the file counts the tests check.
  const std::filesystem::path path = home().path() / "pages" / name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return QString::fromStdString(path.string());
}

// Fields read from a TIFF's first image. All stay zero when the file cannot be opened, so a
// missing page fails the comparisons instead of crashing.
struct TiffPage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 0;
  uint16_t bits = 0;
  uint16_t compression = 0;
  uint16_t photometric = 0;
  float xResolution = 0;
  float yResolution = 0;
  // TIFFReadRGBAImage packs red in the low byte and alpha in the high byte. Masking with 0xffffff
  // keeps the three colour bytes and drops alpha.
  uint32_t firstPixel = 0;  // ABGR
};

TiffPage readTiff(const QString& path) {
  TiffPage page;
  TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tiff) return page;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
  // The Defaulted forms return the TIFF default of 1 when samples or bits are absent. Compression,
  // photometric and resolution use plain TIFFGetField and stay zero if their tags are missing.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &page.bits);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &page.compression);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
  TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yResolution);
  // The product is taken in size_t so large pages do not overflow 32 bits. A zero width or height
  // gives an empty vector, and the read is skipped.
  std::vector<uint32_t> pixels(size_t(page.width) * page.height);
  if (!pixels.empty() &&
      TIFFReadRGBAImageOriented(tiff, page.width, page.height, pixels.data(), ORIENTATION_TOPLEFT, 0)) {
    // With ORIENTATION_TOPLEFT, element 0 is the page's top-left pixel.
    page.firstPixel = pixels[0];
  }
  TIFFClose(tiff);
  return page;
}

// Pixels of the test page along a side of mm millimetres at dpi.
int pixelsFor(double mm, double dpi) { return int(mm / 25.4 * dpi); }

}  // namespace

// Before each test, init resets the stores, writes a SANE configuration with the test backend and
// opens a fresh CLumetraDlg. cleanup destroys the window, so no scan state carries over between
// tests.
class ScanningTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CLumetraDlg> m_dlg;

  // These are read through m_dlg on every call, so after newWindow they refer to the new window.
  CFileListCtrl* list() const { return m_dlg->fileList(); }
  CImgScan* scan() const { return m_dlg->imageScan(); }
  // Looks an action up by object name among the window's children. Callers dereference the result
  // directly, so a renamed action crashes the test.
  QAction* action(const char* name) const { return m_dlg->findChild<QAction*>(QLatin1String(name)); }

  // Paths are collected in row order, so comparing against a list checks both the names and their
  // order.
  QStringList listedPaths() const {
    QStringList paths;
    for (int row = 0; row < list()->rowCount(); ++row) paths.append(list()->fullPath(row));
    return paths;
  }

  // Runs Acquire with path chosen in the save dialog.
  void acquire(const QString& path) {
    // The lambda answers the file dialog that OnAcquire opens. answer.count() shows afterwards
    // whether the dialog appeared at all.
    desktop_test::DialogAnswer<QFileDialog> answer([path](QFileDialog* dialog) {
      // The name is typed into the name field (selectFile leaves a field
      // that has the focus alone), then the dialog is closed as its Save
      // button would.
      const QFileInfo chosen(path);
      // The directory is set before the name so that selectedFiles joins the two into the full
      // path compared below.
      dialog->setDirectory(chosen.absolutePath());
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(chosen.fileName());
      // The dialog is accepted only when it reports exactly the intended path. The cast reaches
      // done through QDialog, where it is public, and finishes the dialog without the checks that
      // accept() would make.
      if (dialog->selectedFiles().value(0) == path) static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    });
    m_dlg->OnAcquire();
    // At least one answer is required, and more are tolerated.
    QVERIFY(answer.count() >= 1);
  }

  // QTRY keeps processing events while it polls, so the scan can make progress. Scanning tests
  // allow up to 30 s.
  void waitForScan() { QTRY_VERIFY_WITH_TIMEOUT(!scan()->isScanning(), 30000); }

  void newWindow() {
    // The old window is destroyed before the new one is built, so the new one starts only from
    // what was stored.
    m_dlg.reset();
    m_dlg = std::make_unique<CLumetraDlg>();
  }

 private slots:
  // The order matters: empty stores and the two-device configuration must be in place before the
  // window starts.
  void init() {
    desktop_test::resetStores();
    writeSaneConfig(true);
    newWindow();
  }
  void cleanup() { m_dlg.reset(); }

  void sourceIsListedChosenAndKept() {
    // Acquire may become enabled only some time after the window starts, so it is polled and not
    // checked once.
    QTRY_VERIFY_WITH_TIMEOUT(action("actionAcquire")->isEnabled(), 10000);
    QStringList listed;
    {
      // The device names are collected from each row's UserRole data. The second row is chosen and
      // the dialog accepted, as a user would.
      desktop_test::DialogAnswer<CSelectSourceDlg> answer([&](CSelectSourceDlg* dialog) {
        for (int row = 0; row < dialog->deviceList()->count(); ++row) {
          listed.append(dialog->deviceList()->item(row)->data(Qt::UserRole).toString());
        }
        dialog->deviceList()->setCurrentRow(1);
        dialog->accept();
      });
      action("actionSelectSource")->trigger();
      QCOMPARE(answer.count(), 1);
    }
    // number_of_devices 2 in test.conf yields exactly these two names.
    QCOMPARE(listed, (QStringList{"test:0", "test:1"}));
    QCOMPARE(scan()->source(), QStringLiteral("test:1"));
    QTRY_VERIFY_WITH_TIMEOUT(action("actionAcquire")->isEnabled(), 10000);

    // Stored, so that the next start uses it and preselects it.
    QCOMPARE(CProfileFile::AppProfile().getString("Scanner", "m_szSource"), QStringLiteral("test:1"));
    // A new window shows whether the stored source is loaded again at start.
    newWindow();
    QCOMPARE(scan()->source(), QStringLiteral("test:1"));
    QString preselected;
    // Rejecting must neither change the source nor hide which device was preselected when the
    // dialog opened.
    desktop_test::DialogAnswer<CSelectSourceDlg> cancel([&](CSelectSourceDlg* dialog) {
      preselected = dialog->selectedDevice();
      dialog->reject();
    });
    action("actionSelectSource")->trigger();
    QCOMPARE(preselected, QStringLiteral("test:1"));
    QCOMPARE(scan()->source(), QStringLiteral("test:1"));
  }

  // Each row gives the chosen file name, the expected file type and the expected template. Only
  // the last extension is dropped and '*' added, so "notes.v2.png" gives "notes.v2*". "Scan.BMP"
  // shows the extension is matched regardless of case, and the png row shows another extension
  // gets the same type as tif.
  void withoutScannerAcquireIsGrayedAndRefused_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("fileType");
    QTest::addColumn<QString>("templateName");
    QTest::newRow("tif") << "page.tif" << 1 << "page*";
    QTest::newRow("BMP in capitals") << "Scan.BMP" << 3 << "Scan*";
    QTest::newRow("other extension") << "notes.v2.png" << 1 << "notes.v2*";
  }
  // With an empty dll.conf there is no device. Acquire still asks for a file and records the type
  // and template from it, then refuses with the message and adds no row.
  void withoutScannerAcquireIsGrayedAndRefused() {
    QFETCH(QString, chosen);
    QFETCH(int, fileType);
    QFETCH(QString, templateName);
    writeSaneConfig(false);
    newWindow();
    const QString directory = pageDirectory("none");
    desktop_test::MessageBoxAnswer boxes;
    acquire(directory + QLatin1Char('/') + chosen);
    QCOMPARE(boxes.texts(), QStringList{"Please double check your scanner."});
    QCOMPARE(scan()->fileType(), fileType);
    QCOMPARE(scan()->templatePath(), directory + QLatin1Char('/') + templateName);
    // Pending events are handled first, so the action's enabled state is current when it is
    // checked.
    QCoreApplication::processEvents();
    QVERIFY(!action("actionAcquire")->isEnabled());
    QCOMPARE(list()->rowCount(), 0);
  }

  void optionsDialogSetsModeAndResolutionForTheScan() {
    bool threePassBefore = true;
    bool threePassAfter = false;
    // The mode is found again after the change because the form is rebuilt, so the old combo box
    // pointer cannot be relied on.
    desktop_test::DialogAnswer<CScannerOptionsDlg> answer([&](CScannerOptionsDlg* dialog) {
      // The mode's change makes the device offer more options: the form is
      // built again, with the colour-only option now shown.
      threePassBefore = dialog->findChild<QWidget*>(QStringLiteral("three-pass")) != nullptr;
      auto* mode = dialog->findChild<QComboBox*>(QStringLiteral("mode"));
      QVERIFY(mode);
      mode->setCurrentText(QStringLiteral("Color"));
      QCoreApplication::processEvents();
      threePassAfter = dialog->findChild<QWidget*>(QStringLiteral("three-pass")) != nullptr;
      QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("mode"))->currentText(), QStringLiteral("Color"));
      // The resolution control may be a double or an integer spin box, so the test sets whichever
      // one exists.
      auto* resolution = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("resolution"));
      auto* intResolution = dialog->findChild<QSpinBox*>(QStringLiteral("resolution"));
      QVERIFY(resolution || intResolution);
      if (resolution) resolution->setValue(100);
      if (intResolution) intResolution->setValue(100);
      dialog->accept();
    });
    action("actionScannerOptions")->trigger();
    QCOMPARE(answer.count(), 1);
    QVERIFY(!threePassBefore);
    QVERIFY(threePassAfter);

    const QString directory = pageDirectory("color");
    acquire(directory + QStringLiteral("/page.tif"));
    waitForScan();
    // "page.tif" gives the template "page*"; with no page file yet, numbering starts at 0001.
    const QString first = directory + QStringLiteral("/page0001.tif");
    QCOMPARE(listedPaths(), QStringList{first});  // a flatbed gives one page
    const TiffPage page = readTiff(first);
    QCOMPARE(page.samples, uint16_t(3));
    QCOMPARE(page.bits, uint16_t(8));
    QCOMPARE(page.compression, uint16_t(COMPRESSION_LZW));
    QCOMPARE(page.xResolution, 100.0f);
    QCOMPARE(page.yResolution, 100.0f);
    // Worked example: 80 mm / 25.4 × 100 dpi = 314.96, truncated to 314. 100 mm gives 393. A
    // tolerance of ±1 allows for the device rounding the other way.
    QVERIFY(std::abs(int(page.width) - pixelsFor(80, 100)) <= 1);
    QVERIFY(std::abs(int(page.height) - pixelsFor(100, 100)) <= 1);
    // The window stays in front and the scan commands come back.
    QVERIFY(action("actionSelectSource")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(action("actionAcquire")->isEnabled(), 10000);
  }

  void lineArtIsGroupFourBlackOnWhite() {
    // With Gray mode from test.conf, a depth of 1 makes a line-art scan.
    scan()->recordOptionValue(QStringLiteral("depth"), 1);
    const QString directory = pageDirectory("lineart");
    acquire(directory + QStringLiteral("/fax.tif"));
    waitForScan();
    // The number is padded so the name before the extension has eight characters: "fax" plus five
    // digits, as "page" plus four.
    const TiffPage page = readTiff(directory + QStringLiteral("/fax00001.tif"));
    QCOMPARE(page.bits, uint16_t(1));
    QCOMPARE(page.compression, uint16_t(COMPRESSION_CCITTFAX4));
    QCOMPARE(page.photometric, uint16_t(PHOTOMETRIC_MINISWHITE));
    QCOMPARE(page.xResolution, 50.0f);
    // MINISWHITE stores black as 1 bits. libtiff converts them back, so the colour bytes must read
    // zero.
    QCOMPARE(page.firstPixel & 0xffffffu, 0u);  // the black test page stays black
  }

  void feederPagesFollowExistingFilesInOrder() {
    // The test feeder holds ten sheets.
    scan()->recordOptionValue(QStringLiteral("source"), QStringLiteral("Automatic Document Feeder"));
    const QString directory = pageDirectory("feeder");
    // page0002 belongs to nobody, and numbering must continue after it without overwriting it.
    const QString existing = directory + QStringLiteral("/page0002.tif");
    test_support::write_file(existing.toStdString(), "not ours");
    acquire(directory + QStringLiteral("/page.tif"));
    waitForScan();
    QStringList expected;
    // Ten feeder sheets after existing number 2 give page0003 through page0012.
    for (int number = 3; number <= 12; ++number) {
      expected.append(directory + QStringLiteral("/page%1.tif").arg(number, 4, 10, QLatin1Char('0')));
    }
    QCOMPARE(listedPaths(), expected);
    QCOMPARE(test_support::read_file(existing.toStdString()), std::string("not ours"));
    // 100 mm at the configured 50 dpi is 196.85, so each sheet is 196 pixels high.
    for (const QString& path : expected) QCOMPARE(readTiff(path).height, uint32_t(pixelsFor(100, 50)));
    // No temporary file is left behind.
    QCOMPARE(QDir(directory).entryList(QDir::Files | QDir::Hidden).size(), 11);
  }

  // The scanner object is driven directly. A page count of 3 stops the ten-sheet feeder after
  // three, and "abcdefg*" leaves one digit. CloseScanner returns while the scan may still be
  // running, hence the wait.
  void feederScanOfThreePagesAsBmp() {
    scan()->recordOptionValue(QStringLiteral("source"), QStringLiteral("Automatic Document Feeder"));
    const QString directory = pageDirectory("three");
    scan()->setTemplatePath(directory + QStringLiteral("/abcdefg*"));
    scan()->setFileType(CImgScan::kBmp);
    scan()->setPageCount(3);
    scan()->setShowStopScanBox(false);
    QCOMPARE(scan()->OpenScanner(), 0);
    QCOMPARE(scan()->StartScan(), 0);
    QCOMPARE(scan()->CloseScanner(), 0);
    waitForScan();
    const QStringList expected{directory + "/abcdefg1.bmp", directory + "/abcdefg2.bmp", directory + "/abcdefg3.bmp"};
    QCOMPARE(listedPaths(), expected);
    for (const QString& path : expected) {
      QImageReader reader(path);
      QCOMPARE(reader.format(), QByteArray("bmp"));
      // 80 × 100 mm at 50 dpi gives 157 × 196 pixels.
      QCOMPARE(reader.size(), QSize(pixelsFor(80, 50), pixelsFor(100, 50)));
    }
  }

  void cancelStopsTheFeederAndKeepsTheWindowResponsive() {
    scan()->recordOptionValue(QStringLiteral("source"), QStringLiteral("Automatic Document Feeder"));
    // Read delays and a 256-byte read limit slow each read, so the scan is still running when the
    // checks and the cancel click happen.
    scan()->recordOptionValue(QStringLiteral("read-delay"), true);
    scan()->recordOptionValue(QStringLiteral("read-delay-duration"), 200000);
    scan()->recordOptionValue(QStringLiteral("read-limit"), true);
    scan()->recordOptionValue(QStringLiteral("read-limit-size"), 256);
    const QString directory = pageDirectory("cancel");
    desktop_test::MessageBoxAnswer boxes;
    acquire(directory + QStringLiteral("/page.tif"));
    // Acquire returns while the scan is still running, and the scan commands stay off meanwhile.
    QVERIFY(scan()->isScanning());
    QVERIFY(!action("actionAcquire")->isEnabled());
    QVERIFY(!action("actionScannerOptions")->isEnabled());
    auto* box = m_dlg->findChild<QProgressDialog*>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    // The first page must arrive before the label can read one page scanned.
    QTRY_COMPARE_WITH_TIMEOUT(list()->rowCount(), 1, 30000);
    QCOMPARE(box->labelText(), QStringLiteral("Pages scanned: 1"));
    // The progress box's push button is clicked as a user would.
    QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    waitForScan();
    QVERIFY(list()->rowCount() < 10);
    QVERIFY(boxes.texts().isEmpty());  // cancelling is not an error
    // Every file on disk is a listed page, so a cancelled page leaves no partial or temporary
    // file.
    QCOMPARE(QDir(directory).entryList(QDir::Files | QDir::Hidden).size(), list()->rowCount());
  }

  void templateRule_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("newest");
    // The highest number wins, regardless of how many files there are.
    QTest::newRow("newest number") << QStringList{"page0001.tif", "page0002.tif", "page0010.tif"} << "page*"
                                   << ".tif"
                                   << "page0010.tif";
    // An empty directory yields number 1, padded to eight characters.
    QTest::newRow("no file yet") << QStringList{} << "scan*"
                                 << ".tif"
                                 << "scan0001.tif";
    QTest::newRow("seven-character prefix") << QStringList{"abcdefg3.bmp"} << "abcdefg*"
                                            << ".bmp"
                                            << "abcdefg3.bmp";
    // page0002.TIF matches ".tif" regardless of case, and the result uses the requested lower-case
    // extension. The bmp file is ignored.
    QTest::newRow("other extensions ignored") << QStringList{"page0007.bmp", "page0002.TIF"} << "page*"
                                              << ".tif"
                                              << "page0002.tif";
    // 10000 outgrows the four-digit room but is still compared as a number, so it beats 9999.
    QTest::newRow("number longer than its room") << QStringList{"page9999.tif", "page10000.tif"} << "page*"
                                                 << ".tif"
                                                 << "page10000.tif";
    // Brackets are literal characters and not a pattern, so "a0005.tif" does not match. "[a]" plus
    // five digits makes eight characters.
    QTest::newRow("brackets are plain") << QStringList{"[a]0001.tif", "a0005.tif"} << "[a]*"
                                        << ".tif"
                                        << "[a]00001.tif";
  }
  void templateRule() {
    QFETCH(QStringList, files);
    QFETCH(QString, templateName);
    QFETCH(QString, extension);
    QFETCH(QString, newest);
    const QString directory = pageDirectory("rule");
    for (const QString& file : files) test_support::write_file((directory + "/" + file).toStdString(), "x");
    // Each file holds the content "x"; only the names matter to the rule.
    QCOMPARE(FindNewestPageFile(directory + "/" + templateName, extension), directory + "/" + newest);
  }
};

LUMETRA_DESKTOP_TEST_MAIN(ScanningTest)
#include "scanning_test.moc"

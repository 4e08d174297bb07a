// The directory monitor end to end with the real engine (and the recording
// stand-in where a slow engine is needed): images turned into PDFs and
// renamed or deleted, files still being written left alone, failures kept
// and logged, earlier backups kept, the engine's page files skipped, a stop
// during a conversion, the page's list and the menu text.
#include "desktop/directory_monitor.h"
#include "desktop/image_manager.h"
#include "desktop/lumetra_dlg.h"
#include "desktop/monitor_dir_dlg.h"
#include "desktop/profile_file.h"
#include "desktop/property_sheet_with_logo_dlg.h"
#include "desktop/watch_pair.h"
#include "tests/desktop/desktop_test_support.h"
#include "tests/desktop/test_images.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeWidget>
#include <memory>
#include <thread>

using desktop_test::home;

namespace {

// Upper bound for each QTRY wait; the macros return as soon as their check passes.
const int kWaitMs = 20000;

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Sorted so that comparisons do not depend on the order the directory listing gives.
QStringList fileNames(const std::filesystem::path& directory) {
  QStringList names = QDir(text(directory)).entryList(QDir::Files);
  names.sort();
  return names;
}

// One rounded width per page as printed by pdfinfo, or an empty list when pdfinfo fails.
QList<int> pageWidths(const std::filesystem::path& pdf) {
  std::string out;
  if (test_support::run({"pdfinfo", "-f", "1", "-l", "100", pdf.string()}, &out) != 0) return {};
  QList<int> widths;
  static const QRegularExpression size(QStringLiteral("Page +\\d+ size: +([\\d.]+) x"));
  auto it = size.globalMatch(QString::fromStdString(out));
  while (it.hasNext()) widths.append(qRound(it.next().captured(1).toDouble()));
  return widths;
}

QString failureLog() {
  // Failures are logged to vorlent.log in the data root under the test home; tests search it for
  // '[Monitor failed] ' lines.
  return QString::fromStdString(test_support::read_file((home().path() / "root/vorlent.log").string()));
}

}  // namespace

class MonitorTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test_support::TempDir> m_work;
  // The watched input directory; enginePageFilesAreSkipped points it at the data root instead.
  std::filesystem::path m_in;
  std::filesystem::path m_out;

  std::unique_ptr<CDirectoryMonitor> startMonitor(const QString& output, bool erase = false,
                                                  const QString& engineDirectory = QStringLiteral(ENGINE_DIRECTORY)) {
    WriteWatchPairs({{text(m_in), output}}, erase);
    auto monitor = std::make_unique<CDirectoryMonitor>(EngineEnvironment{engineDirectory, nullptr});
    if (monitor->StartMonitor() != 1) qFatal("monitor not started");
    return monitor;
  }

 private slots:
  void init() {
    desktop_test::resetStores();
    // OCR is off, so the real engine needs no OCR program.
    CProfileFile::AppProfile().writeString(QStringLiteral("COCRDlg"), QStringLiteral("m_bOCR"), QStringLiteral("0"));
    m_work = std::make_unique<test_support::TempDir>("lumetra-monitor");
    m_in = m_work->path() / "in";
    m_out = m_work->path() / "out";
    // Both directories exist before each test; failedConversionKeepsTheImage uses a missing output
    // directory instead.
    std::filesystem::create_directories(m_in);
    std::filesystem::create_directories(m_out);
  }
  void cleanup() { m_work.reset(); }

  void imagesBecomePdfs_data() {
    QTest::addColumn<bool>("erase");
    QTest::addColumn<bool>("trailingSlash");
    QTest::newRow("renamed") << false << false;
    QTest::newRow("renamed, output with a trailing slash") << false << true;
    QTest::newRow("deleted") << true << false;
  }
  // The watched directory gets two images, one with an upper-case extension, and a text file. With
  // erase on, the images are deleted; otherwise they are renamed to '.bak'. The text file stays in
  // place with its content.
  void imagesBecomePdfs() {
    QFETCH(bool, erase);
    QFETCH(bool, trailingSlash);
    QVERIFY(desktop_test::writeTiff((m_in / "a.tif").string(), 110));
    QVERIFY(desktop_test::writeJpeg(text(m_in / "b.JPG"), 120));
    test_support::write_file((m_in / "notes.txt").string(), "notes");
    // The trailing-slash row checks that 'out/' and 'out' give the same PDF paths.
    auto monitor = startMonitor(text(m_out) + (trailingSlash ? QStringLiteral("/") : QString()), erase);

    const QStringList handled =
        erase ? QStringList{QStringLiteral("notes.txt")}
              : QStringList{QStringLiteral("a.tif.bak"), QStringLiteral("b.JPG.bak"), QStringLiteral("notes.txt")};
    // The input directory reaching this state shows that both images were handled, so the outputs
    // are checked only after it.
    QTRY_COMPARE_WITH_TIMEOUT(fileNames(m_in), handled, kWaitMs);
    QCOMPARE(fileNames(m_out), (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}));
    QCOMPARE(pageWidths(m_out / "a.pdf"), QList<int>{110});
    QCOMPARE(pageWidths(m_out / "b.pdf"), QList<int>{120});
    QCOMPARE(test_support::read_file((m_in / "notes.txt").string()), std::string("notes"));
  }

  // A TIFF written in pieces over three seconds is converted once, whole.
  void fileWrittenSlowlyIsConvertedOnceComplete() {
    // The whole TIFF is made outside the watched directory, so the monitor never sees it there.
    const std::string whole = (m_work->path() / "whole.tif").string();
    QVERIFY(desktop_test::writeTiff(whole, 800));
    const std::string bytes = test_support::read_file(whole);
    auto monitor = startMonitor(text(m_out));
    {
      // The stream lives in its own scope, so it is closed before the wait below starts.
      std::ofstream slow((m_in / "a.tif").string(), std::ios::binary);
      const size_t pieces = 6;
      for (size_t i = 0; i < pieces; ++i) {
        // begin and end split the bytes into six runs with no gap or overlap; for 600 bytes they
        // are 0–100, 100–200 and so on up to 500–600.
        const size_t begin = bytes.size() * i / pieces;
        const size_t end = bytes.size() * (i + 1) / pieces;
        slow.write(bytes.data() + begin, static_cast<std::streamsize>(end - begin));
        slow.flush();
        // Six pieces 500 ms apart spread the write over about three seconds, during which the file
        // is incomplete.
        QTest::qWait(500);
      }
    }
    QTRY_COMPARE_WITH_TIMEOUT(fileNames(m_in), QStringList{QStringLiteral("a.tif.bak")}, kWaitMs);
    // The backup equals the whole file and the PDF has the full 800 width, so the conversion
    // waited for the last piece, and no failure was logged.
    QCOMPARE(test_support::read_file((m_in / "a.tif.bak").string()), bytes);
    QCOMPARE(pageWidths(m_out / "a.pdf"), QList<int>{800});
    QVERIFY2(!failureLog().contains(QStringLiteral("Monitor failed")), qPrintable(failureLog()));
  }

  // Without its output directory the image is kept (renamed, even with
  // deletion on) and the failure is logged.
  void failedConversionKeepsTheImage() {
    QVERIFY(desktop_test::writeTiff((m_in / "a.tif").string(), 110));
    // The output directory does not exist, so even with erase on the image must be renamed rather
    // than deleted.
    auto monitor = startMonitor(text(m_work->path() / "missing"), /*erase=*/true);
    QTRY_COMPARE_WITH_TIMEOUT(fileNames(m_in), QStringList{QStringLiteral("a.tif.bak")}, kWaitMs);
    QVERIFY(failureLog().contains(QStringLiteral("[Monitor failed] ") + text(m_in / "a.tif")));
  }

  void earlierBackupIsKept() {
    QVERIFY(desktop_test::writeTiff((m_in / "a.tif").string(), 110));
    const std::string first = test_support::read_file((m_in / "a.tif").string());
    // Destination 2 makes the second conversion append to the existing a.pdf.
    CProfileFile::AppProfile().writeString(QStringLiteral("SaveMode"), QStringLiteral("m_iDestinationMode"),
                                           QStringLiteral("2"));
    auto monitor = startMonitor(text(m_out));
    QTRY_COMPARE_WITH_TIMEOUT(fileNames(m_in), QStringList{QStringLiteral("a.tif.bak")}, kWaitMs);

    QVERIFY(desktop_test::writeTiff((m_work->path() / "second.tif").string(), 120));
    // The second image is written elsewhere and renamed in, so it appears in the watched directory
    // whole.
    std::filesystem::rename(m_work->path() / "second.tif", m_in / "a.tif");
    // The existing a.tif.bak is kept, and the new backup takes the name a.tif.1.bak.
    QTRY_COMPARE_WITH_TIMEOUT(fileNames(m_in),
                              (QStringList{QStringLiteral("a.tif.1.bak"), QStringLiteral("a.tif.bak")}), kWaitMs);
    QCOMPARE(test_support::read_file((m_in / "a.tif.bak").string()), first);
    // Appended to the PDF of the first.
    QCOMPARE(pageWidths(m_out / "a.pdf"), (QList<int>{110, 120}));
  }

  // In the data root, the engine's page files "tiftmp_pg_*" are left alone.
  void enginePageFilesAreSkipped() {
    // m_in is changed before startMonitor reads it, so the data root itself is watched.
    m_in = home().path() / "root";
    QVERIFY(desktop_test::writeTiff((m_in / "tiftmp_pg_1.tif").string(), 110));
    // The upper-case name checks that the page-file prefix is matched regardless of case.
    QVERIFY(desktop_test::writeTiff((m_in / "TIFTMP_PG_2.tif").string(), 110));
    QVERIFY(desktop_test::writeTiff((m_in / "x.tif").string(), 120));
    auto monitor = startMonitor(text(m_out));
    QTRY_VERIFY_WITH_TIMEOUT(fileNames(m_in).contains(QStringLiteral("x.tif.bak")), kWaitMs);
    // x.tif being handled shows that a scan has happened; the extra 1.5 s gives the monitor more
    // passes in which it could still take the page files.
    QTest::qWait(1500);
    QVERIFY(fileNames(m_in).contains(QStringLiteral("tiftmp_pg_1.tif")));
    QVERIFY(fileNames(m_in).contains(QStringLiteral("TIFTMP_PG_2.tif")));
    QCOMPARE(fileNames(m_out), QStringList{QStringLiteral("x.pdf")});
  }

  // Stopped while the engine runs: the conversion finishes in the background
  // and its image is handled; a monitor started meanwhile begins only after
  // that, so the image is converted once.
  void stopDuringAConversionLosesNothing() {
    test_support::TempDir app("lumetra-standin");
    std::filesystem::copy_file(RECORDING_ENGINE, app.file("vorlent"));
    test_support::write_file(app.file("delay_ms"), "3500");
    test_support::write_file((m_in / "a.tif").string(), "image");
    auto monitor = startMonitor(text(m_out), false, text(app.path()));
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(app.file("started")), kWaitMs);

    // After the stop the monitor no longer reports running but is still finishing in the
    // background; a restart at once returns 1 and reports running.
    monitor->StopMonitor();
    QVERIFY(!monitor->isRunning());
    QVERIFY(monitor->isFinishingInBackground());
    QCOMPARE(monitor->StartMonitor(), 1);
    QVERIFY(monitor->isRunning());

    QTRY_COMPARE_WITH_TIMEOUT(fileNames(m_in), QStringList{QStringLiteral("a.tif.bak")}, kWaitMs);
    // Once the image is backed up, the background work must also end.
    QTRY_VERIFY_WITH_TIMEOUT(!monitor->isFinishingInBackground(), kWaitMs);
    QCOMPARE(fileNames(m_out), QStringList{QStringLiteral("a.pdf")});
    // The 2.5 s pause gives the restarted monitor time to act. 'started' holding a single line
    // means the engine was launched once, and no second backup appears.
    QTest::qWait(2500);
    QCOMPARE(test_support::read_file(app.file("started")), std::string("started\n"));
    QCOMPARE(fileNames(m_in), QStringList{QStringLiteral("a.tif.bak")});
  }

  void pageStoresAtMost2000Pairs() {
    // The page's pair question is replaced by a callback that answers each Add with a new numbered
    // pair and accepts it.
    CImageManager page;
    int next = 0;
    page.setPairQuestion([&next](WatchPair& pair) {
      pair = {QStringLiteral("/in%1").arg(next), QStringLiteral("/out%1").arg(next)};
      ++next;
      return true;
    });
    page.show();
    // All 2001 Adds reach the list, but only the first 2000 pairs are stored on OK.
    for (int i = 0; i < 2001; ++i) page.OnAdd();
    QCOMPARE(page.list()->topLevelItemCount(), 2001);
    page.OnOK();
    const QList<WatchPair> stored = ReadWatchPairs();
    QCOMPARE(stored.size(), 2000);
    QCOMPARE(stored.first(), (WatchPair{QStringLiteral("/in0"), QStringLiteral("/out0")}));
    QCOMPARE(stored.last(), (WatchPair{QStringLiteral("/in1999"), QStringLiteral("/out1999")}));
    // The sixth pair's output, '/out5', is stored in the settings file under ImageManage with the
    // key ImageDirectory05.
    QCOMPARE(CProfileFile::SettingsFile().getString(QStringLiteral("ImageManage"), QStringLiteral("ImageDirectory05")),
             QStringLiteral("/out5"));
  }

  void pageEditsPairs() {
    // Three pairs are stored with erase on; the page loads them when shown.
    WriteWatchPairs({{"/a", "/A"}, {"/b", "/B"}, {"/c", "/C"}}, true);
    CImageManager page;
    WatchPair answer;
    bool accept = true;
    QList<WatchPair> asked;
    // The callback records the pair it is handed, replaces it with answer, and accepts or cancels
    // as accept says.
    page.setPairQuestion([&](WatchPair& pair) {
      asked.append(pair);
      pair = answer;
      return accept;
    });
    page.show();
    QCOMPARE(page.pairs().size(), 3);

    // Modify on the first row moves the edited pair to the end.
    page.list()->topLevelItem(0)->setSelected(true);
    answer = {QStringLiteral("/a2"), QStringLiteral("/A2")};
    page.OnModify();
    // Modify hands the question the selected pair's current values.
    QCOMPARE(asked.last(), (WatchPair{QStringLiteral("/a"), QStringLiteral("/A")}));
    QCOMPARE(page.pairs(), (QList<WatchPair>{{"/b", "/B"}, {"/c", "/C"}, {"/a2", "/A2"}}));

    // An empty field or Cancel changes nothing.
    answer = {QStringLiteral("/d"), QString()};
    page.OnAdd();
    accept = false;
    answer = {QStringLiteral("/d"), QStringLiteral("/D")};
    page.OnAdd();
    QCOMPARE(page.pairs().size(), 3);

    page.list()->clearSelection();
    page.list()->topLevelItem(1)->setSelected(true);
    // The list now reads b, c, a2, so deleting row 1 removes c.
    page.OnDelete();
    page.OnOK();
    // OK stores the remaining pairs in order and keeps the erase flag they were stored with.
    QCOMPARE(ReadWatchPairs(), (QList<WatchPair>{{"/b", "/B"}, {"/a2", "/A2"}}));
    QVERIFY(ReadEraseOriginals());
  }

  void pairDialogRefusesTooLongTexts() {
    CMonitorDirDlg dialog{QString(), QString()};
    dialog.show();
    // Typing 120 characters stops at kMonitoredMax, the limit on the monitored field.
    QTest::keyClicks(dialog.monitoredEdit(), QString(120, QLatin1Char('m')));
    QCOMPARE(dialog.monitored().size(), CMonitorDirDlg::kMonitoredMax);
    // As Browse may: a text longer than the limit.
    dialog.outputEdit()->setText(QString(300, QLatin1Char('o')));
    desktop_test::MessageBoxAnswer boxes;
    // Accepting with a 300-character output shows one message box, keeps the dialog open and
    // leaves its result Rejected.
    dialog.accept();
    QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("Enter no more than 256 characters.")});
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }

  void menuShowsTheMonitorState() {
    CLumetraDlg dlg;
    QAction* menu = dlg.findChild<QAction*>(QStringLiteral("actionMonitor"));
    // Before any start, the menu text shows the stopped state.
    QCOMPARE(menu->text(), QStringLiteral("&Monitor A Special Directory (Stoped) ..."));

    WriteWatchPairs({{text(m_in), text(m_out)}}, false);
    // The sheet's OK (re)starts the monitor with the stored list.
    desktop_test::DialogAnswer<CPropertySheetWithLogoDlg> ok([](CPropertySheetWithLogoDlg* sheet) {
      QCOMPARE(sheet->windowTitle(), QStringLiteral("Folioweave"));
      QCOMPARE(sheet->page(0)->title(), QStringLiteral("Lumetra Directory Monitor Tool"));
      sheet->accept();
    });
    // OnMonitor opens the sheet once; accepting it starts the monitor with the one stored pair,
    // and the menu then shows it running.
    dlg.OnMonitor();
    QCOMPARE(ok.count(), 1);
    QCOMPARE(menu->text(), QStringLiteral("&Monitor A Special Directory (Running) ..."));
    QCOMPARE(ReadWatchPairs().size(), 1);

    // Stopping puts the menu text back to the stopped state.
    dlg.StopMonitor();
    QCOMPARE(menu->text(), QStringLiteral("&Monitor A Special Directory (Stoped) ..."));
  }
};

LUMETRA_DESKTOP_TEST_MAIN(MonitorTest)
#include "monitor_test.moc"

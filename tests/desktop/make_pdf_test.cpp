// Make PDF with the real engine: each make mode with each save mode (the
// save question answered through the window's seam), overwriting, inserting
// and appending, encryption read back by qpdf, viewing, and a failed run
// leaving an older PDF untouched. PDFs are read back with pdfinfo and qpdf.
#include "desktop/file_list_ctrl.h"
#include "desktop/gradient_progress_ctrl.h"
#include "desktop/lumetra_dlg.h"
#include "desktop/profile_file.h"
#include "tests/desktop/desktop_test_support.h"
#include "tests/desktop/test_images.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <memory>

using desktop_test::home;

namespace {

// QVERIFY in this void helper records a failed write and returns from the helper only, so the
// calling test goes on but is already marked as failed.
void writeSetting(const char* section, const char* key, const QString& value) {
  QVERIFY(CProfileFile::AppProfile().writeString(QLatin1String(section), QLatin1String(key), value));
}

// Stores the four SaveMode keys read when MakePdf runs. As the tests use them, make mode 0
// combines every row into one PDF, 1 makes one PDF per image and 2 one per directory. Save mode 0
// asks through the question seam, 2 uses the stored target, and 1 writes beside the inputs for
// per-image and per-directory runs but acts as 2 for a combined PDF. Destination 0 overwrites, 1
// inserts the new pages before the old ones and 2 appends them.
void setModes(int makeMode, int saveMode, const QString& target = QString(), int destination = 0) {
  writeSetting("SaveMode", "m_iMakePDFMode", QString::number(makeMode));
  writeSetting("SaveMode", "m_iSaveMode", QString::number(saveMode));
  writeSetting("SaveMode", "m_szFilenameORPath", target);
  writeSetting("SaveMode", "m_iDestinationMode", QString::number(destination));
}

// The page widths of a PDF in points, in page order; empty when pdfinfo
// cannot read it.
QList<int> pageWidths(const QString& pdf) {
  std::string out;
  // Pages 1 to 100 are asked for so that pdfinfo prints one size line per page; a failed run, as
  // for an encrypted file opened without a password, gives an empty list.
  if (test_support::run({"pdfinfo", "-f", "1", "-l", "100", pdf.toStdString()}, &out) != 0) return {};
  QList<int> widths;
  // Captures the width from lines such as 'Page    2 size: 120 x ...'; the expression is static,
  // so it is compiled once for all calls.
  static const QRegularExpression size(QStringLiteral("Page +\\d+ size: +([\\d.]+) x"));
  auto it = size.globalMatch(QString::fromStdString(out));
  while (it.hasNext()) widths.append(qRound(it.next().captured(1).toDouble()));
  return widths;
}

// qpdf's account of the PDF's encryption.
std::string showEncryption(const QString& pdf, const char* password) {
  std::string out;
  // The exit code is not checked; callers only search the returned text.
  test_support::run({"qpdf", std::string("--password=") + password, "--show-encryption", pdf.toStdString()}, &out);
  return out;
}

}  // namespace

class MakePdfTest : public QObject {
  Q_OBJECT

 private:
  // A fresh temporary directory for each test, made in init and removed in cleanup; every input
  // and output of a test lies under it.
  std::unique_ptr<test_support::TempDir> m_work;
  // A new dialog for each test, so no list rows carry over from one test to the next.
  std::unique_ptr<CLumetraDlg> m_dlg;
  // URLs the dialog asked to open; the opener seam records them instead of starting a viewer.
  QList<QUrl> m_opened;
  QList<bool> m_questions;  // what save mode 0 asked: true for a directory
  // Returned by the output question; an empty answer stands for a cancelled question, which makes
  // MakePdf return 0.
  QString m_answer;

  // With an empty relative part the result is the work directory followed by '/', which
  // onePerDirectory uses as the base for PDFs written beside the directories.
  QString path(const QString& relative) const {
    return QString::fromStdString(m_work->path().string()) + QLatin1Char('/') + relative;
  }
  // Writes a TIFF (or a JPEG for ".jpg") of the width under the work
  // directory and returns its path.
  QString image(const QString& relative, int width) {
    const QString full = path(relative);
    // Parent directories are made first, so relative paths such as 'in/a.tif' work in an empty
    // work directory.
    std::filesystem::create_directories(QFileInfo(full).absolutePath().toStdString());
    const bool written = full.endsWith(QStringLiteral(".jpg")) ? desktop_test::writeJpeg(full, width)
                                                               : desktop_test::writeTiff(full.toStdString(), width);
    // qFatal stops the whole run, since no later check would mean anything without the image.
    if (!written) qFatal("cannot write %s", qPrintable(full));
    return full;
  }
  QStringList rowPaths() const {
    QStringList paths;
    // Full paths in the list's current row order, which shows any sorting that MakePdf applied.
    for (int row = 0; row < m_dlg->fileList()->rowCount(); ++row) paths.append(m_dlg->fileList()->fullPath(row));
    return paths;
  }

 private slots:
  void init() {
    // Stores are reset before the OCR setting is written, so that setting survives into the test.
    desktop_test::resetStores();
    writeSetting("COCRDlg", "m_bOCR", QStringLiteral("0"));  // no OCR program needed
    m_work = std::make_unique<test_support::TempDir>("lumetra-make");
    m_opened.clear();
    m_questions.clear();
    m_answer.clear();
    // The dialog exists before any test writes its modes, so the tests rely on those settings
    // being read when MakePdf runs.
    m_dlg = std::make_unique<CLumetraDlg>();
    m_dlg->setApplicationDirectory(QStringLiteral(ENGINE_DIRECTORY));
    // Returning true reports the open as done; the URL is only recorded.
    m_dlg->setUrlOpener([this](const QUrl& url) {
      m_opened.append(url);
      return true;
    });
    // The flag is false for the file question of make mode 0 and true for the folder question of
    // make mode 1, as cancelledQuestionConvertsNothing checks.
    m_dlg->setOutputQuestion([this](bool directory) {
      m_questions.append(directory);
      return m_answer;
    });
  }
  void cleanup() {
    // The dialog is released before the work directory it wrote into.
    m_dlg.reset();
    m_work.reset();
  }

  void combineIntoOne_data() {
    QTest::addColumn<int>("saveMode");
    QTest::newRow("asked") << 0;
    QTest::newRow("save mode 1 stored counts as fixed") << 1;
    QTest::newRow("fixed file") << 2;
  }
  // Rows are added as c, a, b with widths 130, 110 and 120; the expected pages 130, 110, 120 show
  // that the combined PDF follows list order, not name order.
  void combineIntoOne() {
    QFETCH(int, saveMode);
    const QString output = path(QStringLiteral("out/all.pdf"));
    std::filesystem::create_directories(path(QStringLiteral("out")).toStdString());
    // The asked row stores no target, so the path can only come from m_answer.
    setModes(0, saveMode, saveMode == 0 ? QString() : output);
    m_answer = output;
    m_dlg->AddPathsToList({image(QStringLiteral("in/c.tif"), 130), image(QStringLiteral("in/a.tif"), 110),
                           image(QStringLiteral("in/b.jpg"), 120)});
    QCOMPARE(m_dlg->MakePdf(), 1);
    // Only save mode 0 asks, once, and for a file (false).
    QCOMPARE(m_questions, saveMode == 0 ? QList<bool>{false} : QList<bool>{});
    QCOMPARE(pageWidths(output), (QList<int>{130, 110, 120}));
    QVERIFY(m_opened.isEmpty());
  }

  void cancelledQuestionConvertsNothing() {
    setModes(0, 0);
    m_dlg->AddPathsToList({image(QStringLiteral("in/a.tif"), 110)});
    m_answer.clear();
    // An empty answer cancels: nothing is made and 0 is returned, first for the file question of
    // make mode 0 and then for the folder question of make mode 1.
    QCOMPARE(m_dlg->MakePdf(), 0);
    setModes(1, 0);
    QCOMPARE(m_dlg->MakePdf(), 0);
    QCOMPARE(m_questions, (QList<bool>{false, true}));
    // Only the source image remains in in/, so the cancelled per-image run wrote no PDF beside it
    // either.
    QCOMPARE(QDir(path(QStringLiteral("in"))).entryList(QDir::Files), QStringList{QStringLiteral("a.tif")});
  }

  void onePerImage_data() {
    QTest::addColumn<int>("saveMode");
    QTest::newRow("asked directory") << 0;
    QTest::newRow("beside the images") << 1;
    QTest::newRow("fixed directory") << 2;
  }
  void onePerImage() {
    QFETCH(int, saveMode);
    const QString out = path(QStringLiteral("out"));
    std::filesystem::create_directories(out.toStdString());
    // Only the fixed row stores a target, and it ends in '/', while the answered folder has none;
    // both forms must give the same output names.
    setModes(1, saveMode, saveMode == 2 ? out + QLatin1Char('/') : QString());
    m_answer = out;  // the folder browser gives no trailing "/"
    // Viewing is on, so each finished PDF goes to the opener.
    writeSetting("BaseSettingDlg", "m_bCheckView", QStringLiteral("1"));
    // 'b.c.jpg' checks that only the last extension is replaced, giving 'b.c.pdf'.
    m_dlg->AddPathsToList({image(QStringLiteral("x/a.tif"), 110), image(QStringLiteral("y/b.c.jpg"), 120)});
    QCOMPARE(m_dlg->MakePdf(), 1);
    // Save mode 1 puts each PDF in its image's own directory; the other two modes put both PDFs in
    // out.
    const QStringList expected = saveMode == 1
                                     ? QStringList{path(QStringLiteral("x/a.pdf")), path(QStringLiteral("y/b.c.pdf"))}
                                     : QStringList{out + QStringLiteral("/a.pdf"), out + QStringLiteral("/b.c.pdf")};
    QCOMPARE(pageWidths(expected[0]), QList<int>{110});
    QCOMPARE(pageWidths(expected[1]), QList<int>{120});
    // One viewer per PDF, as each run ends.
    QCOMPARE(m_opened, (QList<QUrl>{QUrl::fromLocalFile(expected[0]), QUrl::fromLocalFile(expected[1])}));
  }

  // a.tif and a.jpg into one fixed directory: the second run replaces the
  // first PDF, or appends its page.
  void samePdfNameTwice_data() {
    QTest::addColumn<int>("destination");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("overwrite") << 0 << QList<int>{120};
    QTest::newRow("insert") << 1 << QList<int>{120, 110};
    QTest::newRow("append") << 2 << QList<int>{110, 120};
  }
  // a.tif (110 wide) and a.jpg (120 wide) both map to a.pdf. Overwrite keeps only 120, insert puts
  // the second page before the first, and append puts it after.
  void samePdfNameTwice() {
    QFETCH(int, destination);
    QFETCH(QList<int>, widths);
    // The fixed directory is stored with a trailing '/', so 'a.pdf' is joined to it directly.
    const QString out = path(QStringLiteral("out/"));
    std::filesystem::create_directories(out.toStdString());
    setModes(1, 2, out, destination);
    m_dlg->AddPathsToList({image(QStringLiteral("in/a.tif"), 110), image(QStringLiteral("in/a.jpg"), 120)});
    QCOMPARE(m_dlg->MakePdf(), 1);
    QCOMPARE(pageWidths(out + QStringLiteral("a.pdf")), widths);
  }

  // Rows from x/ (rows 0 and 2) and y/ (row 1): sorted by directory, one PDF
  // per directory with its rows in order.
  void onePerDirectory_data() {
    QTest::addColumn<int>("saveMode");
    QTest::newRow("asked directory") << 0;
    QTest::newRow("beside the directories") << 1;
    QTest::newRow("fixed directory") << 2;
  }
  void onePerDirectory() {
    QFETCH(int, saveMode);
    const QString out = path(QStringLiteral("out"));
    std::filesystem::create_directories(out.toStdString());
    // The target is stored for every row, yet for save mode 1 the PDFs still land beside x and y
    // in the work directory.
    setModes(2, saveMode, out + QLatin1Char('/'));
    m_answer = out;
    const QString xa = image(QStringLiteral("x/a.tif"), 110);
    const QString yc = image(QStringLiteral("y/c.tif"), 130);
    const QString xb = image(QStringLiteral("x/b.jpg"), 120);
    // The rows are added as x, y, x so that sorting by directory has to reorder them.
    m_dlg->AddPathsToList({xa, yc, xb});
    QCOMPARE(m_dlg->MakePdf(), 1);
    // After the run the list is sorted by its directory column, giving xa, xb, yc.
    QCOMPARE(rowPaths(), (QStringList{xa, xb, yc}));
    QCOMPARE(m_dlg->fileList()->sortColumnIndex(), int(FileListEntry::kDirectory));
    // x.pdf gets x's rows in order (110, then 120), and y.pdf gets the single page 130 wide.
    const QString base = saveMode == 1 ? path(QString()) : out + QLatin1Char('/');
    QCOMPARE(pageWidths(base + QStringLiteral("x.pdf")), (QList<int>{110, 120}));
    QCOMPARE(pageWidths(base + QStringLiteral("y.pdf")), QList<int>{130});
  }

  void insertAndAppendToAnExistingPdf_data() {
    QTest::addColumn<int>("destination");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("insert") << 1 << QList<int>{110, 120, 200};
    QTest::newRow("append") << 2 << QList<int>{200, 110, 120};
  }
  void insertAndAppendToAnExistingPdf() {
    QFETCH(int, destination);
    QFETCH(QList<int>, widths);
    const QString output = path(QStringLiteral("book.pdf"));
    // The first run uses destination 0 and creates book.pdf with one page 200 wide.
    setModes(0, 2, output, 0);
    m_dlg->AddPathsToList({image(QStringLiteral("old.tif"), 200)});
    QCOMPARE(m_dlg->MakePdf(), 1);
    QCOMPARE(pageWidths(output), QList<int>{200});

    setModes(0, 2, output, destination);
    // The old row is removed, so the second run converts only a.tif and b.tif.
    m_dlg->OnDeleteAll();
    m_dlg->AddPathsToList({image(QStringLiteral("in/a.tif"), 110), image(QStringLiteral("in/b.tif"), 120)});
    QCOMPARE(m_dlg->MakePdf(), 1);
    // Insert puts the new pages 110 and 120 before the old 200; append puts them after it.
    QCOMPARE(pageWidths(output), widths);
  }

  void encryption_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("revision");
    // Each key length is paired with the security handler revision that qpdf reports for it.
    QTest::newRow("40 bits") << 40 << QStringLiteral("R = 2");
    QTest::newRow("128 bits") << 128 << QStringLiteral("R = 3");
    QTest::newRow("256-bit AES") << 256 << QStringLiteral("R = 6");
  }
  void encryption() {
    QFETCH(int, level);
    QFETCH(QString, revision);
    const QString output = path(QStringLiteral("secret.pdf"));
    setModes(0, 2, output);
    // Encryption is on with printing forbidden and both passwords set; the level picks the key
    // length.
    writeSetting("Cryvelt", "m_bCheckEncrypt", QStringLiteral("1"));
    writeSetting("Cryvelt", "m_iEncryptionLevel", QString::number(level));
    writeSetting("Cryvelt", "m_bNoPrint", QStringLiteral("1"));
    writeSetting("Cryvelt", "UserPwd", QStringLiteral("user pw"));
    writeSetting("Cryvelt", "OwnerPwd", QStringLiteral("owner pw"));
    m_dlg->AddPathsToList({image(QStringLiteral("a.tif"), 110)});
    QCOMPARE(m_dlg->MakePdf(), 1);

    // With either password, qpdf must report the expected revision and show low-resolution
    // printing as not allowed, which is what m_bNoPrint asks for.
    for (const char* password : {"user pw", "owner pw"}) {
      const QString shown = QString::fromStdString(showEncryption(output, password));
      QVERIFY2(shown.contains(revision), qPrintable(shown));
      QVERIFY2(shown.contains(QStringLiteral("print low resolution: not allowed")), qPrintable(shown));
    }
    // Each password opens the file; another does not.
    std::string ignored;
    for (const char* password : {"user pw", "owner pw"}) {
      QCOMPARE(
          test_support::run({"qpdf", std::string("--password=") + password, "--check", output.toStdString()}, &ignored),
          0);
    }
    // A wrong password must make qpdf --check fail.
    QVERIFY(test_support::run({"qpdf", "--password=wrong", "--check", output.toStdString()}, &ignored) != 0);
    QVERIFY(pageWidths(output).isEmpty());  // no password, no pages
  }

  // A list-file run of five images moves the bar per image through the
  // engine's progress messages; a directory-mode run of two groups moves it
  // within each group's half.
  void progressThroughTheChannel_data() {
    QTest::addColumn<int>("makeMode");
    QTest::addColumn<QList<int>>("values");
    // The step's end, its start, then one value per image; 0 at the end.
    QTest::newRow("one list") << 0 << QList<int>{99, 0, 19, 39, 59, 79, 99, 0};
    // Images 0 to 2 fall under x and images 3 and 4 under y, so x's group fills 0 to 49 and y's
    // group fills 50 to 99. The per-image values fit start + (end − start) × k / n rounded down:
    // 49 × 1 / 3 gives 16, and 50 + 49 × 1 / 2 gives 74.
    QTest::newRow("two groups") << 2 << QList<int>{49, 0, 16, 32, 49, 99, 50, 74, 99, 0};
  }
  void progressThroughTheChannel() {
    QFETCH(int, makeMode);
    QFETCH(QList<int>, values);
    // Make mode 0 writes one fixed file; make mode 2 writes into out/, which is created next.
    setModes(makeMode, 2, makeMode == 0 ? path(QStringLiteral("all.pdf")) : path(QStringLiteral("out/")));
    std::filesystem::create_directories(path(QStringLiteral("out")).toStdString());
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
      // Widths run from 100 to 104. In make mode 2, images 3 and 4 go under y, giving groups of
      // three and two.
      paths.append(image(QStringLiteral("%1/%2.tif").arg(makeMode == 2 && i >= 3 ? "y" : "x").arg(i), 100 + i));
    }
    m_dlg->AddPathsToList(paths);
    QList<int> seen;
    // seen is captured by reference and compared before this function returns.
    connect(m_dlg->progressBar(), &QProgressBar::valueChanged, this, [&seen](int value) { seen.append(value); });
    // Every value the run sets on the bar is recorded in order, including the final 0.
    m_dlg->OnMakePdf();
    QCOMPARE(seen, values);
  }

  // An engine run that fails (its input is missing) leaves an older PDF of
  // that name unencrypted and does not open it.
  void failedRunLeavesOlderPdfUnencrypted() {
    const QString out = path(QStringLiteral("out/"));
    std::filesystem::create_directories(out.toStdString());
    setModes(1, 2, out);
    m_dlg->AddPathsToList({image(QStringLiteral("a.tif"), 110)});
    // A first good run leaves out/a.pdf, unencrypted, with one page 110 wide.
    QCOMPARE(m_dlg->MakePdf(), 1);
    const QString older = out + QStringLiteral("a.pdf");
    QCOMPARE(pageWidths(older), QList<int>{110});

    // Encryption and viewing are switched on for the second run, so any PDF it produced would be
    // encrypted and opened.
    writeSetting("Cryvelt", "m_bCheckEncrypt", QStringLiteral("1"));
    writeSetting("Cryvelt", "UserPwd", QStringLiteral("user"));
    writeSetting("BaseSettingDlg", "m_bCheckView", QStringLiteral("1"));
    // The source is deleted while its row stays, which makes the engine run fail.
    QFile::remove(path(QStringLiteral("a.tif")));
    // MakePdf still returns 1 here; the checks below look only at the files and the opener.
    QCOMPARE(m_dlg->MakePdf(), 1);
    QVERIFY(QFile::exists(older));
    // qpdf, given an empty password, reports the older file as not encrypted, so the failed run
    // neither replaced nor encrypted it.
    QVERIFY(QString::fromStdString(showEncryption(older, "")).contains(QStringLiteral("File is not encrypted")));
    QVERIFY(m_opened.isEmpty());
  }
};

LUMETRA_DESKTOP_TEST_MAIN(MakePdfTest)
#include "make_pdf_test.moc"

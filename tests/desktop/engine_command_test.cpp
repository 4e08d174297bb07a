// The engine's command line and one conversion, with a recording stand-in
// engine in a copy of the program's directory: the exact command lines, the
// arguments as the engine receives them, exit codes, encryption and viewing
// only after a good run, and Make PDF keeping the window alive.
#include "crypt/cryvelt.h"
#include "desktop/convert_with_engine.h"
#include "desktop/file_list_ctrl.h"
#include "desktop/gradient_progress_ctrl.h"
#include "desktop/icon_button.h"
#include "desktop/lumetra_dlg.h"
#include "desktop/profile_file.h"
#include "platform/progress.h"
#include "tests/desktop/desktop_test_support.h"

#include <QFile>
#include <QTimer>
#include <memory>

using desktop_test::home;

namespace {

// One recorded call of the stand-in: its arguments and, for a list file, the
// list's contents.
struct RecordedCall {
  QList<QByteArray> arguments;
  // Stays empty when the call had no "list " section.
  QByteArray list;
};

// Parses calls.txt. Each call is a line with its argument count, then that many length-prefixed
// values "N:bytes\n", then optionally "list " and one more such value. For example,
// "2\n3:abc\n1:x\n" gives one call with arguments "abc" and "x".
QList<RecordedCall> readCalls(const std::string& path) {
  const std::string text = test_support::read_file(path);
  QList<RecordedCall> calls;
  size_t at = 0;
  auto readCounted = [&text, &at]() {
    const size_t colon = text.find(':', at);
    const size_t length = std::stoul(text.substr(at, colon - at));
    QByteArray value(text.data() + colon + 1, static_cast<qsizetype>(length));
    // The length prefix, rather than a search for '\n', lets values contain newlines; one byte is
    // skipped for the line end after the value.
    at = colon + 1 + length + 1;  // the value and its line end
    return value;
  };
  // Empty text yields no calls.
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const int count = std::stoi(text.substr(at, end - at));
    at = end + 1;
    RecordedCall call;
    for (int i = 0; i < count; ++i) call.arguments.append(readCounted());
    if (text.compare(at, 5, "list ") == 0) {
      at += 5;
      call.list = readCounted();
    }
    calls.append(call);
  }
  return calls;
}

// A copy of the program's directory holding the stand-in as "vorlent".
class StandInDirectory {
 public:
  explicit StandInDirectory(bool withOcr = false) {
    std::filesystem::copy_file(RECORDING_ENGINE, m_dir.file("vorlent"));
    if (withOcr) test_support::write_file(m_dir.file("OCREng"), "");
  }
  QString path() const { return QString::fromStdString(m_dir.path().string()); }
  std::string file(const std::string& name) const { return m_dir.file(name); }
  QList<RecordedCall> calls() const { return readCalls(m_dir.file("calls.txt")); }
  void setExitCode(int code) const { test_support::write_file(m_dir.file("exit_code"), std::to_string(code)); }
  void setDelayMs(int ms) const { test_support::write_file(m_dir.file("delay_ms"), std::to_string(ms)); }

 private:
  test_support::TempDir m_dir{"lumetra-standin"};
};

// QVERIFY in a void helper returns only from the helper, so the calling test carries on after a
// failed write.
void writeSetting(const char* section, const char* key, const QString& value) {
  QVERIFY(CProfileFile::AppProfile().writeString(QLatin1String(section), QLatin1String(key), value));
}

QString pathIn(const test_support::TempDir& dir, const char* name) { return QString::fromStdString(dir.file(name)); }

}  // namespace

class EngineCommandTest : public QObject {
  Q_OBJECT

 private slots:
  // init runs before each test slot, so every test starts from default settings with no key file.
  void init() { desktop_test::resetStores(); }

  // Each case changes the default settings and lists the exact text expected after '-o
  // "<output>"'. Defaults give "-r -1 -b -1", and "-x 1" appears only when both the OCR argument
  // and settings.ocr are true.
  void commandLines() {
    struct Case {
      const char* name;
      std::function<void(EngineSettings&)> change;
      bool ocr;
      const char* expected;  // after the program and -o
    };
    const Case cases[] = {
        {"defaults with OCR", [](EngineSettings&) {}, true, " -r -1 -x 1 -b -1"},
        {"defaults without OCR", [](EngineSettings&) {}, false, " -r -1 -b -1"},
        {"OCR switched off", [](EngineSettings& s) { s.ocr = false; }, true, " -r -1 -b -1"},
        {"DPI 300", [](EngineSettings& s) { s.dpi = QStringLiteral("300"); }, false, " -r 300 -b -1"},
        {"DPI 0", [](EngineSettings& s) { s.dpi = QStringLiteral("0"); }, false, " -r 0 -b -1"},
        {"DPI Default is not default", [](EngineSettings& s) { s.dpi = QStringLiteral("Default"); }, false,
         " -r Default -b -1"},
        {"DPI with a blank", [](EngineSettings& s) { s.dpi = QStringLiteral("3 00"); }, false, " -r \"3 00\" -b -1"},
        {"bookmarks off whatever the type",
         [](EngineSettings& s) {
           // With bookmarks off, "-b -1" is written whatever bookmarkType holds.
           s.useBookmarks = false;
           s.bookmarkType = 2;
         },
         false, " -r -1 -b -1"},
        {"bookmarks by page", [](EngineSettings& s) { s.useBookmarks = true; }, false, " -r -1 -b 1"},
        {"bookmarks by short name",
         [](EngineSettings& s) {
           // Bookmark type 0 gives "-b 1", type 1 gives "-b -3", and type 2 omits -b entirely.
           s.useBookmarks = true;
           s.bookmarkType = 1;
         },
         false, " -r -1 -b -3"},
        {"bookmarks by full name",
         [](EngineSettings& s) {
           s.useBookmarks = true;
           s.bookmarkType = 2;
         },
         false, " -r -1"},
        {"insert", [](EngineSettings& s) { s.destinationMode = 1; }, false, " -r -1 -b -1 -p 0"},
        {"append", [](EngineSettings& s) { s.destinationMode = 2; }, false, " -r -1 -b -1 -p 1"},
        {"colour images", [](EngineSettings& s) { s.blackWhiteImages = false; }, false, " -r -1 -b -1 -v"},
        {"everything in order",
         [](EngineSettings& s) {
           // This fixes the full option order: -s -c -r -a -j -t -k -x -b -p -v. Text values are
           // quoted, with inner quotes backslash-escaped.
           s.skewCorrect = s.despeckle = true;
           s.author = QStringLiteral("Ann");
           s.subject = QStringLiteral("Sub");
           s.title = QStringLiteral("say \"hi\"");
           s.keywords = QStringLiteral("k1 k2");
           s.useBookmarks = true;
           s.destinationMode = 2;
           s.blackWhiteImages = false;
         },
         true, " -s -c -r -1 -a \"Ann\" -j \"Sub\" -t \"say \\\"hi\\\"\" -k \"k1 k2\" -x 1 -b 1 -p 1 -v"},
    };
    for (const Case& c : cases) {
      EngineSettings settings;
      c.change(settings);
      const std::string line = BuildEngineCommandLine(QStringLiteral("/app"), c.ocr, QStringLiteral("/in/a.tif"),
                                                      QStringLiteral("/out/a.pdf"), settings);
      // The program is always the quoted "/app/vorlent", and the quoted input always comes last.
      const std::string expected = std::string("\"/app/vorlent\" -o \"/out/a.pdf\"") + c.expected + " \"/in/a.tif\"";
      QVERIFY2(line == expected, (std::string(c.name) + ": " + line).c_str());
    }
  }

  // The stored settings, read at the moment of use, reach the real program
  // as one argument each, whatever the texts hold; nothing is cut.
  void valuesArriveAsOneArgumentEach() {
    StandInDirectory app(/*withOcr=*/true);
    test_support::TempDir work("lumetra-work");
    // Quotes, a backslash and non-ASCII letters in file names and values, plus 3000-character
    // keywords, check that the quoting survives a real split into arguments.
    const QString input = pathIn(work, "my \"scan\" é.tif");
    const QString output = pathIn(work, "out dir\\.pdf");
    test_support::write_file(input.toStdString(), "image");
    const QString title = QStringLiteral("say \"hi\" \\\" end\\");
    const QString author = QStringLiteral("J\u00fcrgen \u00c6r\u00f8 \u65e5\u672c");
    const QString keywords = QString(3000, QLatin1Char('k'));
    writeSetting("SetPDFInfo", "m_szTitle", title);
    writeSetting("SetPDFInfo", "m_szAuthor", author);
    writeSetting("SetPDFInfo", "m_szKeywords", keywords);
    writeSetting("BaseSettingDlg", "m_szDPI", QStringLiteral("150"));

    // There is no viewer callback, and the call below asks for no viewing.
    const EngineEnvironment environment{app.path(), nullptr};
    // EngineSettings::Read() runs after the writes, so it sees the stored values.
    QCOMPARE(ConvertWithEngine(input, output, false, EngineSettings::Read(), environment), 0);

    const QList<RecordedCall> calls = app.calls();
    QCOMPARE(calls.size(), 1);
    // No -j appears because no subject was stored, and the stored DPI 150 replaces the default -1.
    const QList<QByteArray> expected = {QFile::encodeName(app.path() + QStringLiteral("/vorlent")),
                                        "-o",
                                        QFile::encodeName(output),
                                        "-r",
                                        "150",
                                        "-a",
                                        author.toUtf8(),
                                        "-t",
                                        title.toUtf8(),
                                        "-k",
                                        keywords.toUtf8(),
                                        "-x",
                                        "1",
                                        "-b",
                                        "-1",
                                        QFile::encodeName(input)};
    QCOMPARE(calls[0].arguments, expected);
    QVERIFY(QFile::exists(output));
  }

  void runAndWaitResults() {
    StandInDirectory app;
    // An empty command and a missing program both give -1; otherwise RunAndWait returns the
    // program's own exit code.
    QCOMPARE(RunAndWait(""), -1);
    QCOMPARE(RunAndWait("\"" + app.file("missing") + "\" -o x"), -1);
    app.setExitCode(7);
    QCOMPARE(RunAndWait("\"" + app.file("vorlent") + "\" -o x y"), 7);
  }

  // Encryption and viewing follow only a run that ended with 0: an older PDF
  // of that name is left as it was after a failed run.
  void encryptionAndViewingOnlyAfterSuccess() {
    StandInDirectory app;
    test_support::TempDir work("lumetra-work");
    const QString output = pathIn(work, "a.pdf");
    writeSetting("Cryvelt", "m_bCheckEncrypt", QStringLiteral("1"));
    writeSetting("Cryvelt", "UserPwd", QStringLiteral("user"));
    writeSetting("Cryvelt", "OwnerPwd", QStringLiteral("owner"));
    QList<QUrl> opened;
    // The callback records URLs instead of opening them.
    const EngineEnvironment environment{app.path(), [&opened](const QUrl& url) {
                                          opened.append(url);
                                          return true;
                                        }};

    // The third argument asks for viewing. Because the run exits with 0, the output is encrypted
    // with the stored passwords and passed to the callback.
    QCOMPARE(ConvertWithEngine(pathIn(work, "a.tif"), output, true, EngineSettings::Read(), environment), 0);
    // Pending events are processed so that anything the conversion posted has run before the
    // checks.
    QCoreApplication::processEvents();
    const QByteArray path = QFile::encodeName(output);
    QCOMPARE(zorvIsPDFEncrypted(path.constData()), 1);
    // zorvTestEncryptedPDF takes the owner password first, then the user password.
    QCOMPARE(zorvTestEncryptedPDF(path.constData(), "owner", "user"), 1);
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(output)});

    // An older, unencrypted PDF of that name and an engine that fails.
    const QString older = pathIn(work, "b.pdf");
    writeSetting("Cryvelt", "m_bCheckEncrypt", QStringLiteral("0"));
    // b.pdf is first produced with encryption off, giving the older, unencrypted file.
    QCOMPARE(ConvertWithEngine(pathIn(work, "b.tif"), older, false, EngineSettings::Read(), environment), 0);
    writeSetting("Cryvelt", "m_bCheckEncrypt", QStringLiteral("1"));
    const std::string before = test_support::read_file(older.toStdString());
    app.setExitCode(1);
    opened.clear();
    // ConvertWithEngine passes the engine's exit code back.
    QCOMPARE(ConvertWithEngine(pathIn(work, "b.tif"), older, true, EngineSettings::Read(), environment), 1);
    QCoreApplication::processEvents();
    // The older file must stay byte-for-byte unchanged, and nothing may be opened.
    QCOMPARE(test_support::read_file(older.toStdString()), before);
    QVERIFY(opened.isEmpty());
  }

  // During a run the window handles events, its six buttons stay disabled
  // and it does not close; the run converts the list as it was at its start,
  // and its private list directory is gone afterwards.
  void makePdfKeepsTheWindowAlive() {
    StandInDirectory app;
    test_support::TempDir work("lumetra-work");
    // A 600 ms run leaves time for the 200 ms timer below to inspect the window mid-run.
    app.setDelayMs(600);
    writeSetting("SaveMode", "m_iMakePDFMode", QStringLiteral("0"));
    writeSetting("SaveMode", "m_iSaveMode", QStringLiteral("2"));
    // With these save settings the checks below expect one engine call over a list file, writing
    // all.pdf.
    writeSetting("SaveMode", "m_szFilenameORPath", pathIn(work, "all.pdf"));
    QStringList paths;
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) {
      paths.append(pathIn(work, name));
      test_support::write_file(paths.last().toStdString(), "x");
    }

    CLumetraDlg dlg;
    dlg.setApplicationDirectory(app.path());
    dlg.AddPathsToList(paths);
    dlg.show();
    int disabledButtons = 0;
    bool wasMaking = false;
    QList<int> bar;
    // The timer fires while OnMakePdf is still running, so OnMakePdf must keep processing events
    // as it waits.
    QTimer::singleShot(200, &dlg, [&] {
      wasMaking = dlg.isMakingPdf();
      for (CIconButton* button : dlg.findChildren<CIconButton*>()) disabledButtons += button->isEnabled() ? 0 : 1;
      // Clearing the list and accepting the dialog mid-run must neither change what is converted
      // nor close the window.
      dlg.OnDeleteAll();
      dlg.accept();
      // Progress messages: another run's do not move the bar, this run's do.
      ProgressWindow* channel = progress_window_find();
      QVERIFY(channel);
      // The first pair names some other output, so its progress value must leave the bar at 0; the
      // second pair names this run's first input and all.pdf, so its value moves the bar.
      progress_post(channel, 1931, "/x/a.tif", "/elsewhere/other.pdf");
      progress_post(channel, 1927, "50", "0");
      QTest::qWait(100);
      bar.append(dlg.progressBar()->value());
      progress_post(channel, 1931, paths[0].toStdString(), pathIn(work, "all.pdf").toStdString());
      progress_post(channel, 1927, "50", "0");
      QTest::qWait(100);
      bar.append(dlg.progressBar()->value());
      progress_window_close(channel);
    });
    dlg.OnMakePdf();
    // bar holds the value read after each pair: 0, then 49.
    QCOMPARE(bar, (QList<int>{0, 49}));

    QVERIFY(wasMaking);
    // All six CIconButtons were disabled during the run.
    QCOMPARE(disabledButtons, 6);
    QVERIFY(dlg.isVisible());
    // After the run the bar is back at 0 and every button is enabled again.
    QCOMPARE(dlg.progressBar()->value(), 0);
    for (CIconButton* button : dlg.findChildren<CIconButton*>()) QVERIFY(button->isEnabled());
    const QList<RecordedCall> calls = app.calls();
    QCOMPARE(calls.size(), 1);
    // The list file holds the three paths captured at the start, each ending in a newline, even
    // though the list was cleared mid-run.
    QCOMPARE(calls[0].list, (paths.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    const QString listFile = QFile::decodeName(calls[0].arguments.last());
    QVERIFY(listFile.endsWith(QStringLiteral("/vorlent.ver")));
    // The list file's directory no longer exists once the run is over.
    QVERIFY(!QFileInfo::exists(QFileInfo(listFile).absolutePath()));
    QVERIFY(QFile::exists(pathIn(work, "all.pdf")));
  }
};

// The generated main() isolates the environment before the QApplication exists.
LUMETRA_DESKTOP_TEST_MAIN(EngineCommandTest)
#include "engine_command_test.moc"

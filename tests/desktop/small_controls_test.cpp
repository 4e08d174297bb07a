// The small controls of the main window and the plain helpers beside them:
// the gradient progress bar, icon buttons, links, the About box, the image
// file walk and the OCR program test.
#include "desktop/about_dlg.h"
#include "desktop/app_directory.h"
#include "desktop/app_icons.h"
#include "desktop/gradient_progress_ctrl.h"
#include "desktop/hyper_link_static.h"
#include "desktop/icon_button.h"
#include "desktop/image_files.h"
#include "tests/desktop/desktop_test_support.h"

#include <QRegularExpression>

namespace {

QString dirPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Parent directories are made first, so a nested name such as sub/deeper/c.Dcx can be created in
// one call; the file holds a single byte.
void touch(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  test_support::write_file(path.string(), "x");
}

}  // namespace

class SmallControlsTest : public QObject {
  Q_OBJECT

 private slots:
  // Only the middle row expects a drawn band; at both 0 and 100 the bar must show nothing but its
  // face colour, with no percentage text.
  void gradientProgressBar_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("filled");
    QTest::newRow("lowest") << 0 << false;
    QTest::newRow("half") << 50 << true;
    QTest::newRow("highest") << 100 << false;
  }

  // At 50 on a 400-pixel bar the band ends near x = 200, so x = 190 must show band colour and x =
  // 210 the face; the band starts yellow at x = 0, and bandColor(399) is the expected last band
  // colour.
  void gradientProgressBar() {
    QFETCH(int, value);
    QFETCH(bool, filled);
    CGradientProgressCtrl bar;
    bar.resize(400, 20);
    bar.setValue(value);
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 100);
    const QImage image = bar.grab().toImage();
    const QColor face = bar.palette().color(QPalette::Button);
    const int y = 2;  // above the centred percentage
    QCOMPARE(image.pixelColor(395, y), face);
    if (!filled) {
      QCOMPARE(image.pixelColor(2, y), face);
      QCOMPARE(image.pixelColor(200, 10), face);  // no percentage either
      return;
    }
    QCOMPARE(image.pixelColor(0, y), QColor(255, 255, 0));
    // Compared against bandColor rather than a fixed colour, so the painting and the colour method
    // must agree column by column.
    QCOMPARE(image.pixelColor(190, y), bar.bandColor(190));
    QCOMPARE(image.pixelColor(210, y), face);
    QCOMPARE(bar.bandColor(399), QColor(1, 1, 254));  // the last of 255 bands
    QCOMPARE(bar.text(), QStringLiteral("50%"));
  }

  // At rest the corner pixel is the palette's Button colour; setDown makes the button hot and
  // paints (220, 220, 220) inside it.
  void iconButtonRaisedWhilePressed() {
    CIconButton button(QIcon(QStringLiteral(":/icons/add.png")), QStringLiteral("Add File(s)"));
    button.resize(button.sizeHint());
    QCOMPARE(button.iconSize(), QSize(32, 32));
    QCOMPARE(button.highlightColor(), QColor(220, 220, 220));
    QVERIFY(!button.isHot());
    QCOMPARE(button.grab().toImage().pixelColor(1, 1), button.palette().color(QPalette::Button));
    button.setDown(true);
    QVERIFY(button.isHot());
    QCOMPARE(button.grab().toImage().pixelColor(3, 3), QColor(220, 220, 220));
    // Still held down, but disabled: hot must follow the enabled state, not only the pressed one.
    button.setEnabled(false);
    QVERIFY(!button.isHot());
  }

  // A theme name no theme provides makes ThemedIcon use the named png, so each non-null 32x32
  // pixmap shows the bundled file can be loaded.
  void ownIconsAreThere() {
    QVERIFY(!ProgramIcon().pixmap(48, 48).isNull());
    for (const char* name : {"add", "close", "down", "makepdf", "setting", "up"}) {
      const QIcon icon = ThemedIcon(QStringLiteral("no-such-icon-name"), QLatin1String(name) + QStringLiteral(".png"));
      QVERIFY2(!icon.pixmap(32, 32).isNull(), name);
    }
  }

  void linkOpensItsTarget() {
    QList<QUrl> opened;
    // The opener records each URL and reports success, so the click can be checked without
    // starting a browser.
    CHyperLinkStatic link(QStringLiteral("web"), QUrl(QStringLiteral("https://example.org/")), [&](const QUrl& url) {
      opened.append(url);
      return true;
    });
    link.resize(link.sizeHint());
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/"))});
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
  }

  // One row is a local file that does not exist, the other a mailto URL; each expects its own
  // reason after the common "Unable to open hyperlink" heading.
  void linkFailureNamesTheReason_data() {
    QTest::addColumn<QUrl>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << QUrl::fromLocalFile(QStringLiteral("/nonexistent/help.htm"))
                                  << "The specified file was not found.";
    QTest::newRow("no program") << QUrl(QStringLiteral("mailto:support@example.org"))
                                << "There is no application associated\nwith the given filename extension.";
  }

  void linkFailureNamesTheReason() {
    QFETCH(QUrl, target);
    QFETCH(QString, reason);
    CHyperLinkStatic link(QStringLiteral("link"), target, [](const QUrl&) { return false; });
    // The answer object exists before openTarget runs, and afterwards its texts() must hold
    // exactly one message box text.
    desktop_test::MessageBoxAnswer answer;
    QVERIFY(!link.openTarget());
    QCOMPARE(answer.texts(), QStringList{QStringLiteral("Unable to open hyperlink:\n\n") + reason});
  }

  void linkErrorTexts() {
    // Codes 26 and 5 have their own texts, the first keeping its trailing blank; an unlisted code
    // such as 99 is shown by number.
    QCOMPARE(CHyperLinkStatic::errorText(26), QStringLiteral("A sharing violation occurred. "));
    QCOMPARE(CHyperLinkStatic::errorText(5),
             QStringLiteral("The operating system denied\naccess to the specified file."));
    QCOMPARE(CHyperLinkStatic::errorText(99), QStringLiteral("Unknown Error (99) occurred."));
  }

  void aboutBox_data() {
    QTest::addColumn<bool>("ocr");
    QTest::newRow("without OCR") << false;
    QTest::newRow("with OCR") << true;
  }

  void aboutBox() {
    QFETCH(bool, ocr);
    // The title gains " - OCR Version" only with ocr; the build line must read as a three-letter
    // month, a space-padded day and a four-digit year.
    CAboutDlg about(ocr, [](const QUrl&) { return true; });
    QCOMPARE(about.windowTitle(), ocr ? QStringLiteral("Lumetra (Folioweave) v1.7 - OCR Version")
                                      : QStringLiteral("Lumetra (Folioweave) v1.7"));
    const QString text = about.infoText();
    QVERIFY(text.startsWith(QStringLiteral("Lumetra OCR Product v1.7\nBuild: ")));
    QVERIFY(QRegularExpression(QStringLiteral("^Build: [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$"))
                .match(CAboutDlg::buildLine())
                .hasMatch());
    QCOMPARE(text.contains(QStringLiteral("OCR program")), ocr);
    const auto links = about.findChildren<CHyperLinkStatic*>();
    QCOMPARE(links.size(), 2);
    QCOMPARE(about.findChild<CHyperLinkStatic*>(QStringLiteral("linkSupport"))->target().scheme(),
             QStringLiteral("mailto"));
  }

  // Three accepted images, two rejected names and a link from sub/loop back to base; with
  // recursion the result is 4, the one kept entry plus the three found, with no file repeated
  // through the loop.
  void scanImageFiles() {
    test_support::TempDir dir;
    const std::filesystem::path base = dir.path();
    touch(base / "a.TIF");
    touch(base / "notes.txt");
    touch(base / "noext");
    touch(base / "sub" / "b.jpeg");
    touch(base / "sub" / "deeper" / "c.Dcx");
    std::filesystem::create_directory_symlink(base, base / "sub" / "loop");  // walked once

    QStringList paths{QStringLiteral("/kept/first.tif")};
    QCOMPARE(ScanImageFiles(dirPath(base), paths, true), 4);
    QCOMPARE(paths.first(), QStringLiteral("/kept/first.tif"));
    // Sorted so that the check does not depend on the order of the walk.
    QStringList found = paths.mid(1);
    found.sort();
    QCOMPARE(found,
             (QStringList{dirPath(base / "a.TIF"), dirPath(base / "sub/b.jpeg"), dirPath(base / "sub/deeper/c.Dcx")}));

    // The trailing slash is not doubled in the path that comes back, and without recursion only
    // the top-level image is found.
    QCOMPARE(ScanImageFiles(dirPath(base) + QLatin1Char('/'), paths, false), 1);  // list emptied first
    QCOMPARE(paths, QStringList{dirPath(base / "a.TIF")});
    // An empty path and a missing directory both give 0.
    QCOMPARE(ScanImageFiles(QString(), paths, false), 0);
    QCOMPARE(ScanImageFiles(dirPath(base / "missing"), paths, false), 0);
  }

  // Extensions match without regard to case; pbm is refused though pnm and ppm are accepted, as
  // are a bare "tif", a dotted directory part and a trailing dot.
  void acceptedExtensions() {
    for (const char* name : {"x.tif", "x.TIFF", "x.jpg", "x.Jpeg", "x.bmp", "x.gif", "x.pcd", "x.pcx", "x.png", "x.psd",
                             "x.tga", "x.pic", "x.pnm", "x.ppm", "x.xbm", "x.DCX"}) {
      QVERIFY2(IsAcceptedImage(QLatin1String(name)), name);
    }
    for (const char* name : {"x.pdf", "x.emf", "x.wmf", "x.pbm", "x.txt", "tif", "dir.tif/x", "x."}) {
      QVERIFY2(!IsAcceptedImage(QLatin1String(name)), name);
    }
  }

  // Availability depends only on a file named OCREng in the given directory: false in an empty
  // one, true once it is created.
  void ocrProgramBesideTheApplication() {
    test_support::TempDir dir;
    const QString directory = dirPath(dir.path());
    QVERIFY(!IsOcrAvailable(directory));
    touch(dir.path() / "OCREng");
    QVERIFY(IsOcrAvailable(directory));
  }
};

// The moc include after it supplies the meta-object code of this .cpp file's Q_OBJECT class, which
// QTest needs to find the slots.
LUMETRA_DESKTOP_TEST_MAIN(SmallControlsTest)
#include "small_controls_test.moc"

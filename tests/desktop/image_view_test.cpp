// The image view: the preview of the selected row (TIFF shown directly,
// other formats through the converted preview file), Auto Show Image, the
// zoom commands and pages of unequal resolutions.
#include "desktop/file_list_ctrl.h"
#include "desktop/img_edit.h"
#include "desktop/lumetra_dlg.h"
#include "desktop/preview_converter.h"
#include "tests/desktop/desktop_test_support.h"

#include <QAction>
#include <QImageReader>
#include <QSignalSpy>
#include <memory>
#include <sys/stat.h>
#include <tiffio.h>

using desktop_test::home;

namespace {

// A gray TIFF of width x height pixels with the given resolutions.
QString writeTiff(const QString& name, int width, int height, float xResolution, float yResolution) {
  const std::filesystem::path path = home().path() / "images" / name.toStdString();
  std::filesystem::create_directories(path.parent_path());
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return QString();
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, xResolution);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, yResolution);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>((x * 7 + y * 3) & 0xff);
    TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tiff);
  return QString::fromStdString(path.string());
}

// A copy of a sample file, or a file holding text under an image's name.
QString copySample(const char* sample, const QString& name) {
  const std::filesystem::path path = home().path() / "images" / name.toStdString();
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(std::filesystem::path(LUMETRA_SAMPLES) / sample, path,
                             std::filesystem::copy_options::overwrite_existing);
  return QString::fromStdString(path.string());
}

QString writeText(const QString& name) {
  const std::filesystem::path path = home().path() / "images" / name.toStdString();
  std::filesystem::create_directories(path.parent_path());
  test_support::write_file(path.string(), "this is not an image\n");
  return QString::fromStdString(path.string());
}

}  // namespace

class ImageViewTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CLumetraDlg> m_dlg;

  CFileListCtrl* list() const { return m_dlg->fileList(); }
  CImgEdit* view() const { return m_dlg->imageView(); }
  CPreviewConverter* converter() const { return m_dlg->findChild<CPreviewConverter*>(); }
  QAction* action(const QString& name) const { return m_dlg->findChild<QAction*>(name); }

  void clickRow(int row) {
    QTreeWidgetItem* item = list()->topLevelItem(row);
    const QRect rect = list()->visualItemRect(item);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
  }

 private slots:
  void init() {
    desktop_test::resetStores();
    m_dlg = std::make_unique<CLumetraDlg>();
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
  }
  void cleanup() { m_dlg.reset(); }

  void tiffRowShowsTheFileAndOtherRowsTheConvertedPreview() {
    const QString tif = writeTiff(QStringLiteral("page.TIF"), 40, 30, 100, 100);
    const QString jpg = copySample("photo.jpg", QStringLiteral("photo.jpg"));
    m_dlg->AddPathsToList({tif, jpg});

    QSignalSpy conversions(converter(), &CPreviewConverter::converted);
    clickRow(0);
    QCOMPARE(view()->imagePath(), tif);
    QCOMPARE(view()->image().size(), QSize(40, 30));
    QCOMPARE(conversions.count(), 0);  // a TIFF is shown as it is

    clickRow(1);
    QTRY_COMPARE(conversions.count(), 1);
    QVERIFY(conversions[0][2].toBool());
    const QString preview = view()->imagePath();
    QCOMPARE(QFileInfo(preview).fileName(), QStringLiteral("quorrel.bmp"));
    QCOMPARE(QImageReader(preview).format(), QByteArray("bmp"));
    QCOMPARE(view()->image().size(), QImageReader(jpg).size());

    // The preview lies in a directory of this process that nobody else may
    // enter, not under a fixed name in the shared temporary directory.
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(QFileInfo(preview).absolutePath()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
    QCOMPARE(info.st_uid, getuid());
    QVERIFY(QFileInfo(preview).absolutePath() != QDir::tempPath());
  }

  void failedConversionKeepsTheViewAndIsNotRetried() {
    const QString tif = writeTiff(QStringLiteral("kept.tif"), 20, 10, 100, 100);
    const QString bad = writeText(QStringLiteral("broken.jpg"));
    m_dlg->AddPathsToList({tif, bad});
    QSignalSpy conversions(converter(), &CPreviewConverter::converted);

    clickRow(0);
    const QImage shown = view()->image();
    clickRow(1);
    QTRY_COMPARE(conversions.count(), 1);
    QVERIFY(!conversions[0][2].toBool());
    QCOMPARE(view()->imagePath(), tif);
    QCOMPARE(view()->image(), shown);

    // The same row again: no second conversion.
    clickRow(1);
    QTest::qWait(100);
    QVERIFY(!converter()->isBusy());
    QCOMPARE(conversions.count(), 1);
    QCOMPARE(view()->imagePath(), tif);
  }

  void autoShowImageOffThenOnShowsNothingUntilAnotherRow() {
    const QString a = writeTiff(QStringLiteral("a.tif"), 10, 10, 100, 100);
    const QString b = writeTiff(QStringLiteral("b.tif"), 12, 8, 100, 100);
    m_dlg->AddPathsToList({a, b});
    action(QStringLiteral("actionAutoShowImage"))->trigger();
    QVERIFY(!m_dlg->autoShowImage());

    clickRow(0);
    QVERIFY(view()->image().isNull());
    action(QStringLiteral("actionAutoShowImage"))->trigger();
    clickRow(0);
    QVERIFY(view()->image().isNull());
    QVERIFY(view()->imagePath().isEmpty());

    clickRow(1);
    QCOMPARE(view()->imagePath(), b);
    // The arrow key moves the selection and shows that row.
    QTest::keyClick(list(), Qt::Key_Up);
    QCOMPARE(view()->imagePath(), a);
  }

  void eachZoomChecksOnlyItsItem_data() {
    QTest::addColumn<int>("percent");
    for (int percent : {25, 50, 75, 100, 150, 200, 400}) QTest::newRow(qPrintable(QString::number(percent))) << percent;
  }
  void eachZoomChecksOnlyItsItem() {
    QFETCH(int, percent);
    const QString tif = writeTiff(QStringLiteral("zoom.tif"), 80, 60, 200, 200);
    m_dlg->AddPathsToList({tif});
    clickRow(0);
    action(QStringLiteral("actionZoom%1").arg(percent))->trigger();
    for (int other : {25, 50, 75, 100, 150, 200, 400}) {
      QCOMPARE(action(QStringLiteral("actionZoom%1").arg(other))->isChecked(), other == percent);
    }
    QCOMPARE(view()->zoom(), double(percent));
    QCOMPARE(view()->displayedSize(), QSize(80 * percent / 100, 60 * percent / 100));
  }

  void faxPageKeepsItsProportions() {
    // 204 x 98 dpi: each pixel row stands for about twice the height of a
    // pixel column's width.
    const QString fax = writeTiff(QStringLiteral("fax.tif"), 200, 100, 204, 98);
    m_dlg->AddPathsToList({fax});
    clickRow(0);
    QCOMPARE(view()->image().size(), QSize(200, 100));
    QCOMPARE(view()->displayedSize(), QSize(200, 208));
    action(QStringLiteral("actionZoom50"))->trigger();
    QCOMPARE(view()->displayedSize(), QSize(100, 104));

    // And the picture is drawn that way: the view's pixels show it twice as
    // tall as wide although the file is twice as wide as tall.
    QVERIFY(view()->viewport()->height() > 110);
    QTest::qWait(50);
    const QImage grabbed = view()->viewport()->grab().toImage();
    const QColor background = grabbed.pixelColor(0, 0);
    int top = -1;
    int bottom = -1;
    const int column = grabbed.width() / 2;
    for (int y = 0; y < grabbed.height(); ++y) {
      if (grabbed.pixelColor(column, y) != background) {
        if (top < 0) top = y;
        bottom = y;
      }
    }
    QVERIFY(top >= 0);
    QVERIFY2(std::abs((bottom - top + 1) - 104) <= 1,
             qPrintable(QStringLiteral("%1..%2 of %3").arg(top).arg(bottom).arg(grabbed.height())));
  }
};

LUMETRA_DESKTOP_TEST_MAIN(ImageViewTest)
#include "image_view_test.moc"

// The main window driven through its real widgets: the file list's columns,
// sorting, moving, deleting, opening, the keys, Auto Show Image, drops and
// the resizing rules.
#include "desktop/app_directory.h"
#include "desktop/file_list_ctrl.h"
#include "desktop/gradient_progress_ctrl.h"
#include "desktop/icon_button.h"
#include "desktop/img_edit.h"
#include "desktop/lumetra_dlg.h"
#include "desktop/profile_file.h"
#include "tests/desktop/desktop_test_support.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QHeaderView>
#include <QMimeData>
#include <QRegularExpression>
#include <memory>

using desktop_test::home;

namespace {

// Creates a file of size bytes in the temporary home and returns its path.
QString makeFile(const QString& name, qint64 size = 10) {
  // Files go under the home's files directory, and create_directories lets names with a slash,
  // such as "pick/one.tif" or "tree/sub/b.PNG", create their subdirectories first.
  const std::filesystem::path path = home().path() / "files" / name.toStdString();
  std::filesystem::create_directories(path.parent_path());
  // The content is size copies of 'x', so the file holds exactly size bytes; a size of 0 writes an
  // empty file, which the "empty" row of columnsOfAFile needs.
  test_support::write_file(path.string(), std::string(static_cast<size_t>(size), 'x'));
  return QString::fromStdString(path.string());
}

// Reads the Name column of each row in display order, so comparing against a QStringList checks
// both which rows exist and their current order after a sort, move or delete.
QStringList names(const CFileListCtrl* list) {
  QStringList result;
  for (int row = 0; row < list->rowCount(); ++row) result.append(list->entry(row).texts[FileListEntry::kName]);
  return result;
}

// The selection is cleared first, so afterwards exactly the given rows are selected; an empty list
// leaves nothing selected, as the "nothing selected" move case needs.
void selectRows(CFileListCtrl* list, const QList<int>& rows) {
  list->clearSelection();
  for (int row : rows) list->topLevelItem(row)->setSelected(true);
}

// Clicks the middle of the column's section in header viewport coordinates, vertically centred,
// which triggers the header's own sorting just as a user's click does.
void clickHeader(CFileListCtrl* list, int column) {
  QHeaderView* header = list->header();
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

}  // namespace

// init builds a fresh dialog after desktop_test::resetStores and cleanup destroys it, so rows,
// stored values and recorded URLs from one test slot do not reach the next.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CLumetraDlg> m_dlg;
  // Every URL handed to the dialog's URL opener, in call order, so tests can check what would have
  // been opened without launching anything.
  QList<QUrl> m_opened;

  CFileListCtrl* list() const { return m_dlg->fileList(); }
  QAction* action(const char* name) const { return m_dlg->findChild<QAction*>(QLatin1String(name)); }
  CIconButton* button(const char* name) const { return m_dlg->findChild<CIconButton*>(QLatin1String(name)); }

  // Five rows a.tif ... e.tif.
  void addFiveRows() {
    QStringList paths;
    // The names are already in ascending name order, so rows 0 to 4 hold a.tif to e.tif, the
    // indexes the selection and move tests use.
    for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"}) paths.append(makeFile(QLatin1String(name)));
    m_dlg->AddPathsToList(paths);
  }

 private slots:
  void init() {
    desktop_test::resetStores();
    m_opened.clear();
    m_dlg = std::make_unique<CLumetraDlg>();
    // Replaces the real opener: each URL is recorded and true is returned to report that opening
    // succeeded.
    m_dlg->setUrlOpener([this](const QUrl& url) {
      m_opened.append(url);
      return true;
    });
    m_dlg->show();
    // Waiting until the window is exposed makes visualItemRect and the simulated clicks refer to
    // real on-screen geometry.
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
  }

  void cleanup() { m_dlg.reset(); }

  void columnsOfAFile_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("size");
    // Sizes are whole kilobytes of 1000 bytes, rounded down and right-aligned to five characters:
    // 999 gives 0, 1999 gives 1, 123456 gives 123 after two spaces.
    QTest::newRow("999 bytes") << qint64(999) << QStringLiteral("    0 KB");
    QTest::newRow("1999 bytes") << qint64(1999) << QStringLiteral("    1 KB");
    QTest::newRow("empty") << qint64(0) << QStringLiteral("    0 KB");
    QTest::newRow("123456 bytes") << qint64(123456) << QStringLiteral("  123 KB");
  }

  void columnsOfAFile() {
    QFETCH(qint64, bytes);
    QFETCH(QString, size);
    const QString path = makeFile(QStringLiteral("page.png"), bytes);
    m_dlg->AddPathsToList({path});
    const FileListEntry row = list()->entry(0);
    QCOMPARE(row.texts[FileListEntry::kName], QStringLiteral("page.png"));
    // The Directory column holds the parent directory with a trailing separator, and fullPath
    // gives back the full path passed in.
    QCOMPARE(row.texts[FileListEntry::kDirectory], QString::fromStdString((home().path() / "files/").string()));
    QCOMPARE(row.fullPath(), path);
    QCOMPARE(row.texts[FileListEntry::kSize], size);
    // Only the date's shape, YYYY-MM-DD HH:MM:SS, is checked, because the modification time
    // depends on when the file was just written.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(row.texts[FileListEntry::kDate])
                .hasMatch());
    QVERIFY(!row.texts[FileListEntry::kType].isEmpty());
    QCOMPARE(list()->columnWidth(FileListEntry::kSize), 80);
  }

  // 123456789012 bytes is 123456789 KB, nine digits; a value wider than the five-character field
  // is shown in full rather than cut.
  void sizeBeyondFiveDigitsKeepsAllDigits() {
    QCOMPARE(FormatFileSize(123456789012LL), QStringLiteral("123456789 KB"));
  }

  // A path that does not exist and a symlink to a missing target each still get a row with a name,
  // but with empty size and date.
  void unreadableFileListedWithEmptySizeAndDate() {
    const QString missing = QString::fromStdString((home().path() / "files/missing.tif").string());
    const std::filesystem::path dangling = home().path() / "files" / "dangling.jpg";
    std::filesystem::create_directories(dangling.parent_path());
    // Removing first keeps create_symlink from failing on a link left by an earlier run.
    std::filesystem::remove(dangling);
    std::filesystem::create_symlink(home().path() / "nowhere.jpg", dangling);
    m_dlg->AddPathsToList({missing, QString::fromStdString(dangling.string())});
    QCOMPARE(list()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
      QVERIFY(!list()->entry(row).texts[FileListEntry::kName].isEmpty());
      QVERIFY(list()->entry(row).texts[FileListEntry::kSize].isEmpty());
      QVERIFY(list()->entry(row).texts[FileListEntry::kDate].isEmpty());
    }
    QCOMPARE(list()->fullPath(0), missing);
  }

  // Adding does not skip duplicates: the same path added twice gives two rows with the same full
  // path.
  void sameFileTwiceListedTwice() {
    const QString path = makeFile(QStringLiteral("twice.tif"));
    m_dlg->AddPathsToList({path});
    m_dlg->AddPathsToList({path});
    QCOMPARE(list()->rowCount(), 2);
    QCOMPARE(list()->fullPath(1), path);
  }

  void headerClicksSortWithArrow() {
    m_dlg->AddPathsToList({makeFile(QStringLiteral("b.tif"), 5000), makeFile(QStringLiteral("Apple.tif"), 1000),
                           makeFile(QStringLiteral("c.tif"), 30000)});
    // After adding, the Name column (section 0) is the sort column, ascending, so the first click
    // on it reverses the order.
    QCOMPARE(list()->header()->sortIndicatorSection(), 0);

    clickHeader(list(), 0);  // already the sort column (ascending): reversed
    QCOMPARE(names(list()), (QStringList{"c.tif", "b.tif", "Apple.tif"}));
    QCOMPARE(list()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(list(), 0);
    QCOMPARE(names(list()), (QStringList{"Apple.tif", "b.tif", "c.tif"}));
    QCOMPARE(list()->header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // A newly chosen column sorts descending first: by size 30000, 5000, 1000 gives c, b, Apple; a
    // second click turns it ascending.
    clickHeader(list(), FileListEntry::kSize);  // another column: descending first
    QCOMPARE(list()->header()->sortIndicatorSection(), int(FileListEntry::kSize));
    QCOMPARE(names(list()), (QStringList{"c.tif", "b.tif", "Apple.tif"}));
    clickHeader(list(), FileListEntry::kSize);
    QCOMPARE(names(list()), (QStringList{"Apple.tif", "b.tif", "c.tif"}));
  }

  // The selection follows the item, not the row index: a.tif is selected at row 0 and still
  // selected at row 4 once the name order is reversed.
  void sortingKeepsTheSelection() {
    addFiveRows();
    selectRows(list(), {0});
    clickHeader(list(), 0);
    QCOMPARE(list()->selectedRows(), QList<int>{4});
  }

  void moveRows_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QList<int>>("selectedAfter");
    const QStringList unchanged{"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"};
    // Each row gives the rows selected before, the object name of the button to click, the
    // expected name order and the rows selected afterwards.
    QTest::newRow("up") << QList<int>{2} << "buttonMoveUp" << QStringList{"a.tif", "c.tif", "b.tif", "d.tif", "e.tif"}
                        << QList<int>{1};
    QTest::newRow("down") << QList<int>{2} << "buttonMoveDown"
                          << QStringList{"a.tif", "b.tif", "d.tif", "c.tif", "e.tif"} << QList<int>{3};
    // Moving past either end changes nothing, and afterwards no row is selected.
    QTest::newRow("up on the first row") << QList<int>{0} << "buttonMoveUp" << unchanged << QList<int>{};
    QTest::newRow("down on the last row") << QList<int>{4} << "buttonMoveDown" << unchanged << QList<int>{};
    // With rows 1 and 3 selected, only row 1 moves, in either direction: it swaps with its
    // neighbour and ends as the only selected row, while d.tif stays at row 3.
    QTest::newRow("up with two selected") << QList<int>{1, 3} << "buttonMoveUp"
                                          << QStringList{"b.tif", "a.tif", "c.tif", "d.tif", "e.tif"} << QList<int>{0};
    QTest::newRow("down with two selected")
        << QList<int>{1, 3} << "buttonMoveDown" << QStringList{"a.tif", "c.tif", "b.tif", "d.tif", "e.tif"}
        << QList<int>{2};
    QTest::newRow("nothing selected") << QList<int>{} << "buttonMoveUp" << unchanged << QList<int>{};
  }

  void moveRows() {
    QFETCH(QList<int>, selected);
    QFETCH(QString, command);
    QFETCH(QStringList, order);
    QFETCH(QList<int>, selectedAfter);
    addFiveRows();
    selectRows(list(), selected);
    // The command column holds the button's object name, so each data row picks which button gets
    // the click.
    QTest::mouseClick(button(command.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(names(list()), order);
    QCOMPARE(list()->selectedRows(), selectedAfter);
  }

  void moveKeysAndMenuEntries() {
    addFiveRows();
    selectRows(list(), {1});
    // Ctrl+P moves down, so two presses take b.tif from row 1 to row 3; one Ctrl+O and one Move Up
    // action then bring it back to row 1, still selected.
    QTest::keyClick(list(), Qt::Key_P, Qt::ControlModifier);  // down
    QTest::keyClick(list(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(names(list()), (QStringList{"a.tif", "c.tif", "d.tif", "b.tif", "e.tif"}));
    QTest::keyClick(list(), Qt::Key_O, Qt::ControlModifier);  // up
    action("actionMoveUp")->trigger();
    QCOMPARE(names(list()), (QStringList{"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"}));
    QCOMPARE(list()->selectedRows(), QList<int>{1});
  }

  void deleteSelectedAndAll() {
    addFiveRows();
    selectRows(list(), {1, 3});
    // Delete removes all selected rows at once: b.tif and d.tif go together.
    QTest::keyClick(list(), Qt::Key_Delete);
    QCOMPARE(names(list()), (QStringList{"a.tif", "c.tif", "e.tif"}));
    selectRows(list(), {0});
    action("actionDeleteSelected")->trigger();
    QCOMPARE(names(list()), (QStringList{"c.tif", "e.tif"}));
    action("actionDeleteAll")->trigger();
    QCOMPARE(list()->rowCount(), 0);
  }

  void selectAllWithCtrlA() {
    addFiveRows();
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list()->selectedRows(), (QList<int>{0, 1, 2, 3, 4}));
  }

  void arrowKeysMoveTheSelection() {
    addFiveRows();
    list()->setCurrentItem(list()->topLevelItem(0));
    QTest::keyClick(list(), Qt::Key_Down);
    QTest::keyClick(list(), Qt::Key_Down);
    QCOMPARE(list()->selectedRows(), QList<int>{2});
  }

  void enterOpensTheSelectedFilesInOrder() {
    addFiveRows();
    // Rows are selected as 3 then 1, yet Enter opens them by row order, row 1 first.
    selectRows(list(), {3, 1});
    QTest::keyClick(list(), Qt::Key_Return);
    QCOMPARE(m_opened,
             (QList<QUrl>{QUrl::fromLocalFile(list()->fullPath(1)), QUrl::fromLocalFile(list()->fullPath(3))}));
    m_opened.clear();
    // The single click makes row 4 the only selection, so the following double click opens that
    // one file once.
    const QPoint fifth = list()->visualItemRect(list()->topLevelItem(4)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, fifth);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, fifth);
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(list()->fullPath(4))});
  }

  // Tab and Shift+Tab leave the focus on the list, and Escape on the list or the dialog neither
  // closes the dialog, removes rows nor opens anything.
  void tabAndEscDoNothing() {
    addFiveRows();
    list()->setFocus();
    QTRY_VERIFY(list()->hasFocus());
    QTest::keyClick(list(), Qt::Key_Tab);
    QVERIFY(list()->hasFocus());
    QTest::keyClick(list(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(list()->hasFocus());
    QTest::keyClick(list(), Qt::Key_Escape);
    QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(list()->rowCount(), 5);
    QVERIFY(m_opened.isEmpty());
  }

  // The setting starts on and is stored under CLumetraDlg, m_bAutoShowImage as "0" or "1"; the
  // third trigger leaves it off, so the new dialog below has to read "off" from the settings.
  void autoShowImageIsStored() {
    QAction* toggle = action("actionAutoShowImage");
    QVERIFY(m_dlg->autoShowImage());
    QVERIFY(toggle->isChecked());
    toggle->trigger();
    QVERIFY(!m_dlg->autoShowImage());
    QVERIFY(!toggle->isChecked());
    QCOMPARE(CProfileFile::SettingsFile().getString("CLumetraDlg", "m_bAutoShowImage"), QStringLiteral("0"));
    toggle->trigger();
    QCOMPARE(CProfileFile::SettingsFile().getString("CLumetraDlg", "m_bAutoShowImage"), QStringLiteral("1"));
    toggle->trigger();

    // The next window starts with the stored value.
    CLumetraDlg next;
    QVERIFY(!next.autoShowImage());
    QVERIFY(!next.findChild<QAction*>(QStringLiteral("actionAutoShowImage"))->isChecked());
  }

  void dropOfThreeFilesInOrder() {
    const QList<QUrl> urls{QUrl::fromLocalFile(makeFile(QStringLiteral("z.tif"))),
                           QUrl::fromLocalFile(makeFile(QStringLiteral("a.jpg"))),
                           QUrl::fromLocalFile(makeFile(QStringLiteral("readme.txt")))};
    QMimeData data;
    data.setUrls(urls);
    // The drop position is the list's centre mapped into dialog coordinates, because both events
    // go to the dialog, not to the list.
    const QPoint at = list()->mapTo(m_dlg.get(), list()->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dlg.get(), &enter);
    // Accepting the enter event is what lets a drag go on to a drop.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dlg.get(), &drop);
    // All three files are added in the dropped order, the .txt file included: unlike Add
    // Directory, a drop does not filter by type.
    QCOMPARE(names(list()), (QStringList{"z.tif", "a.jpg", "readme.txt"}));
  }

  void helpWebAndSupportOpenTheirAddresses() {
    action("actionHelp")->trigger();
    action("actionWeb")->trigger();
    action("actionSupport")->trigger();
    QCOMPARE(m_opened.size(), 3);
    // Help opens help.htm in the application directory as a local file; Web and Support are
    // checked only by their scheme.
    QCOMPARE(m_opened[0], QUrl::fromLocalFile(ApplicationDirectory() + QStringLiteral("/help.htm")));
    QCOMPARE(m_opened[1].scheme(), QStringLiteral("https"));
    QCOMPARE(m_opened[2].scheme(), QStringLiteral("mailto"));
  }

  void captionAndStartState() {
    const QString caption = QStringLiteral("Lumetra (Folioweave) v1.7");
    // The window title gets the OCR suffix only when IsOcrAvailable returns true.
    QCOMPARE(m_dlg->windowTitle(), IsOcrAvailable() ? caption + QStringLiteral(" - OCR Version") : caption);
    // Zoom starts at 100% with its action checked; choosing 400% unchecks 100% and sets the view's
    // zoom.
    QVERIFY(action("actionZoom100")->isChecked());
    QCOMPARE(m_dlg->imageView()->zoom(), 100.0);
    action("actionZoom400")->trigger();
    QVERIFY(!action("actionZoom100")->isChecked());
    QCOMPARE(m_dlg->imageView()->zoom(), 400.0);
  }

  void resizingFollowsTheRules() {
    // The minimum size equals the designed size, and the start size is at least that wide.
    QCOMPARE(m_dlg->minimumSize(), CLumetraDlg::designedSize());
    const QSize start = m_dlg->size();
    QVERIFY(start.width() >= CLumetraDlg::designedSize().width());
    const int viewHeight = m_dlg->imageView()->height();
    const int listHeight = list()->height();
    const QRect close = button("buttonClose")->geometry();
    const int progressWidth = m_dlg->progressBar()->width();

    // Growing by 100 x 120: all the extra height goes to the list while the image view keeps its
    // height, the Close button moves down by 120, and the progress bar takes all 100 extra pixels
    // of width.
    m_dlg->resize(start + QSize(100, 120));
    QTRY_COMPARE(m_dlg->size(), start + QSize(100, 120));
    QCOMPARE(m_dlg->imageView()->height(), viewHeight);
    QCOMPARE(list()->height(), listHeight + 120);
    QCOMPARE(button("buttonClose")->geometry(), close.translated(0, 120));
    QCOMPARE(m_dlg->progressBar()->width(), progressWidth + 100);

    // A request for 100 x 100 is held at the minimum, which is the designed size.
    m_dlg->resize(100, 100);  // never below the designed size
    QTRY_COMPARE(m_dlg->size(), CLumetraDlg::designedSize());
  }

  void addFilesStartsInAndStoresTheLastDirectory() {
    const QString first = makeFile(QStringLiteral("pick/one.tif"));
    const QString second = makeFile(QStringLiteral("pick/two.jpg"));
    const QString start = QFileInfo(makeFile(QStringLiteral("start/x.tif"))).absolutePath();
    // The Add Files dialog opens in the directory stored under "Paramter", "InitialDir".
    CProfileFile::SettingsFile().writeString("Paramter", "InitialDir", start);
    QString shownDirectory;
    QString firstFilter;
    // Runs when the file dialog appears: it records the directory and first name filter it opened
    // with, then picks two files in another directory.
    desktop_test::DialogAnswer<QFileDialog> answer([&](QFileDialog* dialog) {
      shownDirectory = dialog->directory().absolutePath();
      firstFilter = dialog->nameFilters().value(0);
      dialog->setDirectory(QFileInfo(first).absolutePath());
      // Typed into the name field as a person would: selectFile() leaves the
      // field alone while it has the focus, which depends on timing.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name);
      name->setText(QStringLiteral("\"one.tif\" \"two.jpg\""));
      // Closed as accepted without the dialog's own check of the typed names
      // against its directory model, which loads in the background and may
      // not be ready yet on a busy machine.
      static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    });
    action("actionAddFiles")->trigger();
    QCOMPARE(answer.count(), 1);
    QCOMPARE(shownDirectory, start);
    // The first filter offered is the TIFF one, so TIFF files are shown by default.
    QVERIFY(firstFilter.startsWith(QStringLiteral("TIF File(*.tif;*.tiff)")));
    QCOMPARE(names(list()), (QStringList{"one.tif", "two.jpg"}));
    QCOMPARE(list()->fullPath(1), second);
    // After accepting, the directory of the chosen files replaces the stored InitialDir.
    QCOMPARE(CProfileFile::SettingsFile().getString("Paramter", "InitialDir"), QFileInfo(first).absolutePath());
  }

  void addFilesCancelledChangesNothing() {
    desktop_test::DialogAnswer<QFileDialog> answer([](QFileDialog* dialog) { dialog->reject(); });
    // The Insert key opens the same Add Files dialog; rejecting it adds no rows and writes no
    // InitialDir, so the "<missing>" default comes back.
    QTest::keyClick(list(), Qt::Key_Insert);
    QCOMPARE(answer.count(), 1);
    QCOMPARE(list()->rowCount(), 0);
    QCOMPARE(CProfileFile::SettingsFile().getString("Paramter", "InitialDir", "<missing>"),
             QStringLiteral("<missing>"));
  }

  // Add Directory walks into subdirectories and keeps only image files: a.tif and b.PNG, with its
  // upper-case extension, are added, notes.txt is not.
  void addDirectoryAddsItsImagesWithSubdirectories() {
    makeFile(QStringLiteral("tree/a.tif"));
    makeFile(QStringLiteral("tree/notes.txt"));
    makeFile(QStringLiteral("tree/sub/b.PNG"));
    const QString tree = QString::fromStdString((home().path() / "files/tree").string());
    // The dialog opens in the stored directory and takes it as it is: a
    // choice typed into the dialog would depend on its model loading in time.
    CProfileFile::SettingsFile().writeString("Paramter", "InitialDir", tree);
    desktop_test::DialogAnswer<QFileDialog> answer([&](QFileDialog* dialog) {
      QCOMPARE(dialog->directory().absolutePath(), tree);
      static_cast<QDialog*>(dialog)->accept();  // as the dialog's Open button does
    });
    action("actionAddDirectory")->trigger();
    QCOMPARE(answer.count(), 1);
    QStringList added = names(list());
    // Sorted before comparing, so the test does not depend on the order in which the directory
    // tree is walked.
    added.sort();
    QCOMPARE(added, (QStringList{"a.tif", "b.PNG"}));
    QCOMPARE(CProfileFile::SettingsFile().getString("Paramter", "InitialDir"), tree);
  }

  // A right click with no row selected shows no menu; the 50 ms wait gives a menu time to appear
  // if one were opened.
  void rightClickMenuNeedsASelection() {
    addFiveRows();
    const QPoint at = list()->visualItemRect(list()->topLevelItem(1)).center();
    QMenu* shown = nullptr;
    desktop_test::DialogAnswer<QMenu> answer([&](QMenu* menu) {
      shown = menu;
      menu->close();
    });
    list()->clearSelection();
    QContextMenuEvent withoutSelection(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list()->viewport(), &withoutSelection);
    QTest::qWait(50);
    QCOMPARE(answer.count(), 0);

    selectRows(list(), {1});
    QContextMenuEvent withSelection(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list()->viewport(), &withSelection);
    QTRY_COMPARE(answer.count(), 1);
    QStringList texts;
    // Separators are written as "-", so the comparison checks both the entry texts, with their
    // shortcuts after a tab, and where the separator falls.
    for (QAction* entry : shown->actions()) texts.append(entry->isSeparator() ? QStringLiteral("-") : entry->text());
    QCOMPARE(texts, (QStringList{"Add File(s)", "View &Image Document\tEnter", "&Delete Selected Items\tDel",
                                 "Delete &All Items", "-", "Move &Up\tCtrl+O", "Move &Down\tCtrl+P"}));
  }

  // Dragging the splitter fully either way still leaves 30 pixels of height to the image view or
  // to the list.
  void splitterKeepsThirtyPixelsOnEachSide() {
    auto* splitter = m_dlg->findChild<QSplitter*>();
    QVERIFY(splitter);
    splitter->setSizes({0, 10000});
    QCOMPARE(m_dlg->imageView()->height(), 30);
    splitter->setSizes({10000, 0});
    QCOMPARE(list()->height(), 30);
  }

  // With no rows, Make PDF does nothing: the button stays enabled and the progress bar stays at 0.
  void makePdfWithAnEmptyListDoesNothing() {
    QTest::mouseClick(button("buttonMakePdf"), Qt::LeftButton);
    QVERIFY(button("buttonMakePdf")->isEnabled());
    QCOMPARE(m_dlg->progressBar()->value(), 0);
  }
};

LUMETRA_DESKTOP_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

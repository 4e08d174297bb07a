// The settings sheet against a temporary application profile: defaults,
// what OK and Cancel write, the Save Mode path checks, and each page's rules.
#include "desktop/profile_file.h"
#include "desktop/property_page.h"
#include "desktop/property_sheet_with_logo_dlg.h"
#include "desktop/settings_sheet.h"
#include "tests/desktop/desktop_test_support.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <memory>

namespace {

// The order follows the sheet's tabs, and the values are used directly as page indexes. kOcr
// exists only in a sheet opened with OCR.
enum Page { kSaveMode, kBaseSetting, kPdfInfo, kBookmarks, kEncrypt, kOcr };

// Each check reads through the application profile again, so it sees what the sheet has written.
CProfileFile profile() { return CProfileFile::AppProfile(); }

// Clicks a radio button or check box on its box, where a user clicks.
void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2)); }

}  // namespace

// init resets the stores before each test. open replaces any earlier sheet, so one test can reopen
// the sheet to read back what it stored.
class SettingsPagesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CPropertySheetWithLogoDlg> m_sheet;

  // Opens a sheet (the OCR page included) showing the first page.
  void open(bool ocr = true) {
    // The sheet has no parent. It is shown and waited for until exposed, so mouse clicks reach its
    // controls.
    m_sheet = CreateSettingsSheet(ocr, nullptr);
    m_sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_sheet.get()));
  }

  // Showing a page matters: okWithoutVisitingAPageLeavesItsKeys shows that a page never shown does
  // not write its keys on OK.
  CPropertyPage* show(Page page) {
    m_sheet->setActivePage(page);
    return m_sheet->page(page);
  }

  template <typename T>
  T* child(Page page, const char* name) {
    // A missing control stops the run with its name, rather than failing later on a null pointer.
    T* widget = m_sheet->page(page)->findChild<T*>(QLatin1String(name));
    if (!widget) qFatal("no control %s", name);
    return widget;
  }

  void pressOk() {
    // OK and Cancel are pressed with the mouse, taking the same route as a user.
    QTest::mouseClick(m_sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  }
  void pressCancel() {
    QTest::mouseClick(m_sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
  }

  void setPath(const QString& path) {
    QLineEdit* edit = child<QLineEdit>(kSaveMode, "path");
    // The text is cleared and then typed key by key, so the edit gets the same events as from a
    // keyboard.
    edit->clear();
    QTest::keyClicks(edit, path);
  }

 private slots:
  void init() { desktop_test::resetStores(); }
  void cleanup() { m_sheet.reset(); }

  void captionLogoAndPages_data() {
    QTest::addColumn<bool>("ocr");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("logo");
    QTest::addColumn<QStringList>("titles");
    // Shared tab titles; the OCR sheet adds one more tab at the end.
    const QStringList five{"Save Mode", "Base Setting", "PDF Info", "Bookmarks", "Encrypt Options"};
    QTest::newRow("without OCR") << false << "Folioweave"
                                 << "Lumetra" << five;
    QTest::newRow("with OCR") << true << "Folioweave - OCR Version"
                              << "Lumetra - OCR" << five + QStringList{"OCR"};
  }

  void captionLogoAndPages() {
    QFETCH(bool, ocr);
    QFETCH(QString, caption);
    QFETCH(QString, logo);
    QFETCH(QStringList, titles);
    open(ocr);
    QCOMPARE(m_sheet->windowTitle(), caption);
    QCOMPARE(m_sheet->logoText(), logo);
    QStringList shown;
    for (int index = 0; index < m_sheet->tabs()->count(); ++index) shown.append(m_sheet->tabs()->tabText(index));
    QCOMPARE(shown, titles);
    QCOMPARE(m_sheet->tabs()->currentIndex(), 0);
    // The sheet offers no Apply or Help button.
    QVERIFY(!m_sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply));
    QVERIFY(!m_sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help));
  }

  void freshSaveModePage() {
    open();
    QVERIFY(child<QRadioButton>(kSaveMode, "makeMode0")->isChecked());
    QVERIFY(child<QRadioButton>(kSaveMode, "saveMode0")->isChecked());
    QVERIFY(child<QRadioButton>(kSaveMode, "destination0")->isChecked());
    // On a fresh sheet, "beside originals" is unavailable and the path controls are off until
    // saveMode2 is chosen.
    QVERIFY(!child<QRadioButton>(kSaveMode, "saveMode1")->isEnabled());
    QVERIFY(!child<QPushButton>(kSaveMode, "browse")->isEnabled());
    QVERIFY(!child<QLineEdit>(kSaveMode, "path")->isEnabled());
  }

  void okOnEveryPageWritesEveryKeyWithItsDefault() {
    open();
    // Every page is visited so that OK writes every key with its default.
    for (Page page : {kSaveMode, kBaseSetting, kPdfInfo, kBookmarks, kEncrypt, kOcr}) show(page);
    pressOk();
    const struct {
      const char* section;
      const char* key;
      const char* value;
    } expected[] = {
        {"SaveMode", "m_iMakePDFMode", "0"},
        {"SaveMode", "m_iSaveMode", "0"},
        {"SaveMode", "m_szFilenameORPath", ""},
        {"SaveMode", "m_iDestinationMode", "0"},
        {"BaseSettingDlg", "m_bCheckSkewCorrect", "0"},
        {"BaseSettingDlg", "m_bCheckDespeckle", "0"},
        {"BaseSettingDlg", "m_szDPI", "default"},
        {"BaseSettingDlg", "m_bCheckBWImage", "1"},
        {"BaseSettingDlg", "m_bCheckView", "0"},
        {"SetPDFInfo", "m_szTitle", ""},
        {"SetPDFInfo", "m_szSubject", ""},
        {"SetPDFInfo", "m_szAuthor", ""},
        {"SetPDFInfo", "m_szKeywords", ""},
        {"Bookmarks", "m_bUseBookmarks", "0"},
        {"Bookmarks", "m_iBookmarkType", "0"},
        {"Cryvelt", "m_bCheckEncrypt", "0"},
        {"Cryvelt", "UserPwd", ""},
        {"Cryvelt", "OwnerPwd", ""},
        {"Cryvelt", "m_iEncryptionLevel", "40"},
        {"Cryvelt", "m_bNoPrint", "0"},
        {"Cryvelt", "m_bNoChange", "0"},
        {"Cryvelt", "m_bNoCopy", "0"},
        {"Cryvelt", "m_bNoForm", "0"},
        {"COCRDlg", "m_bOCR", "1"},
    };
    const QString text = desktop_test::readText(desktop_test::appProfilePath());
    for (const auto& key : expected) {
      // The raw text check proves the key is in the file. The second read, with "<missing>" as its
      // default, proves the profile parses it back to the same value.
      QVERIFY2(text.contains(QStringLiteral("%1=%2\n").arg(QLatin1String(key.key), QLatin1String(key.value))), key.key);
      QCOMPARE(profile().getString(QLatin1String(key.section), QLatin1String(key.key), QStringLiteral("<missing>")),
               QLatin1String(key.value));
    }
  }

  // makeMode 1 and 2 need a directory ending in a slash, and makeMode 0 needs a file; an empty
  // path is always refused. On a refusal, saveMode falls back to 0, but the make mode and the path
  // are still stored.
  void saveModePathChecks_data() {
    QTest::addColumn<int>("makeMode");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("message");
    QTest::addColumn<int>("saveMode");
    QTest::newRow("per image, directory without slash") << 1 << "/srv/out" << true << 0;
    QTest::newRow("per image, directory with slash") << 1 << "/srv/out/" << false << 2;
    QTest::newRow("per directory, directory with slash") << 2 << "/srv/out/" << false << 2;
    QTest::newRow("combine, a directory") << 0 << "/srv/out/" << true << 0;
    QTest::newRow("combine, a file") << 0 << "/srv/out/all.pdf" << false << 2;
    QTest::newRow("combine, empty") << 0 << "" << true << 0;
    QTest::newRow("per image, empty") << 1 << "" << true << 0;
  }

  void saveModePathChecks() {
    QFETCH(int, makeMode);
    QFETCH(QString, path);
    QFETCH(bool, message);
    QFETCH(int, saveMode);
    open();
    click(child<QRadioButton>(kSaveMode, qPrintable(QStringLiteral("makeMode%1").arg(makeMode))));
    click(child<QRadioButton>(kSaveMode, "saveMode2"));
    QVERIFY(child<QLineEdit>(kSaveMode, "path")->isEnabled());
    QVERIFY(child<QPushButton>(kSaveMode, "browse")->isEnabled());
    setPath(path);
    desktop_test::MessageBoxAnswer answer;
    pressOk();
    QCOMPARE(answer.texts(),
             message ? QStringList{"Please double check the output filename or directory, thanks!"} : QStringList{});
    // The sheet closes even when the message is shown.
    QVERIFY(!m_sheet->isVisible());  // the sheet closes either way
    QCOMPARE(profile().getInt("SaveMode", "m_iSaveMode", -1), saveMode);
    QCOMPARE(profile().getInt("SaveMode", "m_iMakePDFMode", -1), makeMode);
    QCOMPARE(profile().getString("SaveMode", "m_szFilenameORPath", "<missing>"), path);
  }

  void saveModeRadioRules() {
    open();
    QRadioButton* besideOriginals = child<QRadioButton>(kSaveMode, "saveMode1");
    click(child<QRadioButton>(kSaveMode, "makeMode1"));
    QVERIFY(besideOriginals->isEnabled());
    click(besideOriginals);
    click(child<QRadioButton>(kSaveMode, "destination2"));
    // Switching to makeMode0 disables "beside originals" and moves the choice back to saveMode0.
    // The destination choice is unaffected and stored as 2.
    click(child<QRadioButton>(kSaveMode, "makeMode0"));  // beside originals no longer fits
    QVERIFY(!besideOriginals->isEnabled());
    QVERIFY(child<QRadioButton>(kSaveMode, "saveMode0")->isChecked());
    pressOk();
    QCOMPARE(profile().getInt("SaveMode", "m_iSaveMode", -1), 0);
    QCOMPARE(profile().getInt("SaveMode", "m_iDestinationMode", -1), 2);
  }

  // Values no radio button stands for (5, 9, 7) leave every radio unchecked and are written back
  // unchanged on OK.
  void storedValuesOutsideTheListStay() {
    profile().writeInt("SaveMode", "m_iMakePDFMode", 5);
    profile().writeInt("SaveMode", "m_iDestinationMode", 9);
    profile().writeInt("Bookmarks", "m_iBookmarkType", 7);
    open();
    QVERIFY(!child<QRadioButton>(kSaveMode, "makeMode0")->isChecked());
    show(kBookmarks);
    QVERIFY(!child<QRadioButton>(kBookmarks, "type0")->isChecked());
    pressOk();
    QCOMPARE(profile().getInt("SaveMode", "m_iMakePDFMode", -1), 5);
    QCOMPARE(profile().getInt("SaveMode", "m_iDestinationMode", -1), 9);
    QCOMPARE(profile().getInt("Bookmarks", "m_iBookmarkType", -1), 7);
  }

  void dpiTypedIsStoredAsTyped() {
    open();
    show(kBaseSetting);
    QComboBox* dpi = child<QComboBox>(kBaseSetting, "dpi");
    QCOMPARE(dpi->currentText(), QStringLiteral("default"));
    // The DPI list has nine entries ending in 1200, and its editable field accepts other values.
    QCOMPARE(dpi->count(), 9);
    QCOMPARE(dpi->itemText(8), QStringLiteral("1200"));
    dpi->lineEdit()->selectAll();
    QTest::keyClicks(dpi->lineEdit(), QStringLiteral("450"));
    click(child<QCheckBox>(kBaseSetting, "skewCorrect"));
    // bwImage starts checked, so this click clears it and 0 is stored.
    click(child<QCheckBox>(kBaseSetting, "bwImage"));
    pressOk();
    QCOMPARE(profile().getString("BaseSettingDlg", "m_szDPI"), QStringLiteral("450"));
    QCOMPARE(profile().getInt("BaseSettingDlg", "m_bCheckSkewCorrect", -1), 1);
    QCOMPARE(profile().getInt("BaseSettingDlg", "m_bCheckBWImage", -1), 0);

    // Reopening shows that stored values are read back into the controls.
    open();  // the next sheet shows what was stored
    show(kBaseSetting);
    QCOMPARE(child<QComboBox>(kBaseSetting, "dpi")->currentText(), QStringLiteral("450"));
    QVERIFY(child<QCheckBox>(kBaseSetting, "skewCorrect")->isChecked());
  }

  void pdfInfoTexts() {
    open();
    show(kPdfInfo);
    // The title is inserted as one edit, while the keywords are typed key by key. The author is
    // never touched and is stored empty.
    child<QLineEdit>(kPdfInfo, "title")->insert(QStringLiteral("Quarterly ümlaut report"));
    QTest::keyClicks(child<QLineEdit>(kPdfInfo, "keywords"), QStringLiteral("tax, 2024"));
    pressOk();
    QCOMPARE(profile().getString("SetPDFInfo", "m_szTitle"), QStringLiteral("Quarterly ümlaut report"));
    QCOMPARE(profile().getString("SetPDFInfo", "m_szKeywords"), QStringLiteral("tax, 2024"));
    QCOMPARE(profile().getString("SetPDFInfo", "m_szAuthor", "<missing>"), QString());
  }

  void okWithoutVisitingAPageLeavesItsKeys() {
    // The prewritten section must survive unchanged at the start of the file.
    const QString before = QStringLiteral("[Bookmarks]\nm_bUseBookmarks=1\nm_iBookmarkType=2\n");
    test_support::write_file(desktop_test::appProfilePath().toStdString(), before.toStdString());
    open();
    pressOk();
    const QString after = desktop_test::readText(desktop_test::appProfilePath());
    QVERIFY(after.startsWith(before));
    // Only the first page was shown, so only its section is added.
    QVERIFY(after.contains(QStringLiteral("[SaveMode]")));  // the page that was shown
    QVERIFY(!after.contains(QStringLiteral("[BaseSettingDlg]")));
    QVERIFY(!after.contains(QStringLiteral("[Cryvelt]")));
  }

  void cancelWritesNothing() {
    // Cancel must leave the file byte for byte as it was, even after every page was visited and
    // changed.
    const std::string before = "[SaveMode]\nm_iMakePDFMode=1\n";
    test_support::write_file(desktop_test::appProfilePath().toStdString(), before);
    open();
    for (Page page : {kSaveMode, kBaseSetting, kPdfInfo, kBookmarks, kEncrypt, kOcr}) show(page);
    click(child<QRadioButton>(kSaveMode, "makeMode2"));
    QTest::keyClicks(child<QLineEdit>(kPdfInfo, "title"), QStringLiteral("not stored"));
    click(child<QCheckBox>(kEncrypt, "encrypt"));
    pressCancel();
    QVERIFY(!m_sheet->isVisible());
    QCOMPARE(test_support::read_file(desktop_test::appProfilePath().toStdString()), before);
  }

  void bookmarkTypeFollowsTheCheckBox() {
    // The stored type is preselected even while bookmarks are off, with all type radios disabled.
    profile().writeInt("Bookmarks", "m_iBookmarkType", 2);
    open();
    show(kBookmarks);
    QCheckBox* use = child<QCheckBox>(kBookmarks, "useBookmarks");
    QVERIFY(!use->isChecked());
    QVERIFY(child<QRadioButton>(kBookmarks, "type2")->isChecked());
    for (const char* name : {"type0", "type1", "type2"}) QVERIFY(!child<QRadioButton>(kBookmarks, name)->isEnabled());
    click(use);
    for (const char* name : {"type0", "type1", "type2"}) QVERIFY(child<QRadioButton>(kBookmarks, name)->isEnabled());
    click(child<QRadioButton>(kBookmarks, "type1"));
    pressOk();
    QCOMPARE(profile().getInt("Bookmarks", "m_bUseBookmarks", -1), 1);
    QCOMPARE(profile().getInt("Bookmarks", "m_iBookmarkType", -1), 1);
  }

  void encryptCheckBoxEnablesThePage() {
    open();
    show(kEncrypt);
    QCheckBox* encrypt = child<QCheckBox>(kEncrypt, "encrypt");
    // These controls and every group box on the page are enabled and disabled together by the
    // encrypt check box.
    const QList<QWidget*> others{
        child<QLineEdit>(kEncrypt, "userPassword"), child<QLineEdit>(kEncrypt, "ownerPassword"),
        child<QRadioButton>(kEncrypt, "level40"),   child<QRadioButton>(kEncrypt, "level128"),
        child<QRadioButton>(kEncrypt, "level256"),  child<QCheckBox>(kEncrypt, "noPrint"),
        child<QCheckBox>(kEncrypt, "noForm")};
    auto enabledStates = [&] {
      QList<bool> states;
      for (QWidget* widget : others) states.append(widget->isEnabled());
      for (QGroupBox* group : m_sheet->page(kEncrypt)->findChildren<QGroupBox*>()) states.append(group->isEnabled());
      return states;
    };
    // The total is computed once, so each state list is compared element by element against
    // all-false or all-true.
    const int count = static_cast<int>(others.size() + m_sheet->page(kEncrypt)->findChildren<QGroupBox*>().size());
    QCOMPARE(enabledStates(), QList<bool>(count, false));
    QVERIFY(child<QRadioButton>(kEncrypt, "level40")->isChecked());
    click(encrypt);
    QCOMPARE(enabledStates(), QList<bool>(count, true));
    click(child<QCheckBox>(kEncrypt, "noCopy"));
    // noCopy was set while enabled and survives being disabled and enabled again, so it is stored
    // as 1.
    click(encrypt);
    QCOMPARE(enabledStates(), QList<bool>(count, false));
    click(encrypt);
    pressOk();
    QCOMPARE(profile().getInt("Cryvelt", "m_bCheckEncrypt", -1), 1);
    QCOMPARE(profile().getInt("Cryvelt", "m_bNoCopy", -1), 1);
    QCOMPARE(profile().getInt("Cryvelt", "m_bNoPrint", -1), 0);
  }

  void unlistedEncryptionLevelKeptUntilARadioIsClicked() {
    // 56 matches no radio, so none is checked and 56 is kept until a radio is clicked.
    profile().writeInt("Cryvelt", "m_iEncryptionLevel", 56);
    profile().writeInt("Cryvelt", "m_bCheckEncrypt", 1);
    open();
    show(kEncrypt);
    QVERIFY(!child<QRadioButton>(kEncrypt, "level40")->isChecked());
    QVERIFY(!child<QRadioButton>(kEncrypt, "level128")->isChecked());
    QVERIFY(!child<QRadioButton>(kEncrypt, "level256")->isChecked());
    pressOk();
    QCOMPARE(profile().getInt("Cryvelt", "m_iEncryptionLevel", -1), 56);

    open();
    show(kEncrypt);
    click(child<QRadioButton>(kEncrypt, "level128"));
    pressOk();
    QCOMPARE(profile().getInt("Cryvelt", "m_iEncryptionLevel", -1), 128);
  }

  void aesLevelIsStoredAs256AndShownAgain() {
    profile().writeInt("Cryvelt", "m_bCheckEncrypt", 1);
    open();
    show(kEncrypt);
    // Clicking the 256 radio stores 256, and reopening checks it again.
    QCOMPARE(child<QRadioButton>(kEncrypt, "level256")->text(), QStringLiteral("256-bit AES (Acrobat X and later)"));
    click(child<QRadioButton>(kEncrypt, "level256"));
    pressOk();
    QCOMPARE(profile().getInt("Cryvelt", "m_iEncryptionLevel", -1), 256);

    open();
    show(kEncrypt);
    QVERIFY(child<QRadioButton>(kEncrypt, "level256")->isChecked());
    QVERIFY(!child<QRadioButton>(kEncrypt, "level40")->isChecked());
    pressOk();
    QCOMPARE(profile().getInt("Cryvelt", "m_iEncryptionLevel", -1), 256);
  }

  void ocrPage() {
    open();
    show(kOcr);
    QCheckBox* ocr = child<QCheckBox>(kOcr, "ocr");
    // OCR starts checked, so clearing it stores 0.
    QVERIFY(ocr->isChecked());
    click(ocr);
    pressOk();
    QCOMPARE(profile().getInt("COCRDlg", "m_bOCR", -1), 0);
  }
};

// Builds the test's main function for this class.
LUMETRA_DESKTOP_TEST_MAIN(SettingsPagesTest)
#include "settings_pages_test.moc"

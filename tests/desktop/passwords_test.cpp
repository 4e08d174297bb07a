// The two stored passwords: protected in the profile under the per-user key
// file, read back as typed, unreadable under another key, and an old plain
// value read and protected again.
#include "desktop/profile_file.h"
#include "desktop/property_page.h"
#include "desktop/property_sheet_with_logo_dlg.h"
#include "desktop/secret_box.h"
#include "desktop/settings_sheet.h"
#include "tests/desktop/desktop_test_support.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <sys/stat.h>

namespace {

// Index of the Encrypt Options page in the sheet that CreateSettingsSheet builds.
const int kEncryptPage = 4;
const QString kUserPassword = QStringLiteral("open sesame 4711");
// The non-ASCII letters check that protection gives the text back exactly.
const QString kOwnerPassword = QStringLiteral("Mästerlösen!");

// A new app profile handle for each read or write.
CProfileFile profile() { return CProfileFile::AppProfile(); }

}  // namespace

class PasswordsTest : public QObject {
  Q_OBJECT

 private:
  // Opens the sheet on the Encrypt Options page; returns the page.
  CPropertyPage* openEncryptPage(std::unique_ptr<CPropertySheetWithLogoDlg>& sheet) {
    // The sheet is passed back through the caller's pointer because it owns the returned page; the
    // page is valid only while that sheet lives.
    sheet = CreateSettingsSheet(false, nullptr);
    sheet->show();
    sheet->setActivePage(kEncryptPage);
    return sheet->page(kEncryptPage);
  }

  void pressOk(CPropertySheetWithLogoDlg* sheet) {
    // A real click on OK runs the sheet's accept path, as a user's click would.
    QTest::mouseClick(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  }

 private slots:
  void init() { desktop_test::resetStores(); }

  void typedPasswordsAreStoredProtected() {
    std::unique_ptr<CPropertySheetWithLogoDlg> sheet;
    CPropertyPage* page = openEncryptPage(sheet);
    auto* user = page->findChild<QLineEdit*>(QStringLiteral("userPassword"));
    auto* owner = page->findChild<QLineEdit*>(QStringLiteral("ownerPassword"));
    QCOMPARE(user->echoMode(), QLineEdit::Password);
    QCOMPARE(owner->echoMode(), QLineEdit::Password);
    auto* encrypt = page->findChild<QCheckBox*>(QStringLiteral("encrypt"));
    // The click lands near the box's left edge, on its indicator; the password fields are enabled
    // only once it is checked.
    QTest::mouseClick(encrypt, Qt::LeftButton, {}, QPoint(6, encrypt->height() / 2));
    QVERIFY(user->isEnabled());
    QTest::keyClicks(user, kUserPassword);
    // insert is used here as well as typing, so both ways of filling a field are covered when the
    // values are stored.
    owner->insert(kOwnerPassword);
    pressOk(sheet.get());

    // The raw profile holds neither password nor any piece of one. UserPwd is stored with the
    // 'sbox1:' prefix, while getString gives back the typed text.
    const QString text = desktop_test::readText(desktop_test::appProfilePath());
    QVERIFY(!text.contains(kUserPassword));
    QVERIFY(!text.contains(kOwnerPassword));
    QVERIFY(!text.contains(QStringLiteral("sesame")));
    QVERIFY(text.contains(QStringLiteral("UserPwd=sbox1:")));
    QCOMPARE(profile().getString("Cryvelt", "UserPwd"), kUserPassword);
    QCOMPARE(profile().getString("Cryvelt", "OwnerPwd"), kOwnerPassword);

    // The key file must be readable and writable by its owner only, mode 0600.
    struct stat st {};
    QCOMPARE(stat(desktop_test::keyFilePath().toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));

    // The next sheet shows them again (masked).
    std::unique_ptr<CPropertySheetWithLogoDlg> next;
    CPropertyPage* again = openEncryptPage(next);
    QCOMPARE(again->findChild<QLineEdit*>(QStringLiteral("userPassword"))->text(), kUserPassword);
  }

  void sameTextProtectsDifferentlyEachTime() {
    CSecretBox box(desktop_test::keyFilePath());
    // Two protections of the same text must differ, yet each one unprotects to that text.
    const std::optional<QString> first = box.protect(kUserPassword);
    const std::optional<QString> second = box.protect(kUserPassword);
    QVERIFY(first && second);
    QVERIFY(*first != *second);
    QCOMPARE(box.unprotect(*first).value_or(QString()), kUserPassword);
    QCOMPARE(box.unprotect(*second).value_or(QString()), kUserPassword);
  }

  void anotherKeyCannotReadThem() {
    QVERIFY(profile().writeString("Cryvelt", "UserPwd", kUserPassword));
    // Reading the raw file through a plain CProfileFile on its path shows that the stored form is
    // protected.
    const QString stored = CProfileFile(desktop_test::appProfilePath()).getString("Cryvelt", "UserPwd");
    QVERIFY(CSecretBox::isProtected(stored));

    // Another user's key in place of ours.
    const QString otherKey = QString::fromStdString(desktop_test::home().file("other.key"));
    // Protecting once makes otherKey exist, holding a key of its own.
    QVERIFY(CSecretBox(otherKey).protect(QStringLiteral("x")));
    QFile::remove(desktop_test::keyFilePath());
    QVERIFY(QFile::copy(otherKey, desktop_test::keyFilePath()));
    // A value that cannot be unprotected reads as an empty string, not as the '<missing>' default.
    QCOMPARE(profile().getString("Cryvelt", "UserPwd", "<missing>"), QString());
    QVERIFY(!CSecretBox(otherKey).unprotect(stored));

    QFile::remove(desktop_test::keyFilePath());  // no key at all
    // With no key file at all, the same empty string is returned.
    QCOMPARE(profile().getString("Cryvelt", "UserPwd", "<missing>"), QString());
    QFile::remove(otherKey);
  }

  void damagedTextsGiveNothing_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("bad base64") << "sbox1:@@@";
    QTest::newRow("too short") << "sbox1:AAAA";
    QTest::newRow("empty body") << "sbox1:";
  }

  void damagedTextsGiveNothing() {
    QFETCH(QString, stored);
    CSecretBox box(desktop_test::keyFilePath());
    // Protecting first makes the key, so the failures below come from the damaged text alone.
    QVERIFY(box.protect(QStringLiteral("make the key")));
    QVERIFY(!box.unprotect(stored));
    // A flipped byte fails the authentication.
    QString sealed = *box.protect(kUserPassword);
    // The third character from the end is swapped between 'A' and 'B', so it always changes.
    sealed[sealed.size() - 3] = sealed[sealed.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    QVERIFY(!box.unprotect(sealed));
  }

  void plainOldValueIsReadAndProtected() {
    test_support::write_file(desktop_test::appProfilePath().toStdString(),
                             "[Cryvelt]\nUserPwd=oldsecret\nOwnerPwd=\nm_bCheckEncrypt=1\n");
    // A plain old value is returned as it is stored.
    QCOMPARE(profile().getString("Cryvelt", "UserPwd"), QStringLiteral("oldsecret"));

    // Plain passwords are rewritten in protected form: the empty OwnerPwd stays empty, other keys
    // stay as they were, and UserPwd still reads back as 'oldsecret'.
    profile().protectStoredPasswords();
    const QString text = desktop_test::readText(desktop_test::appProfilePath());
    QVERIFY(!text.contains(QStringLiteral("oldsecret")));
    QVERIFY(text.contains(QStringLiteral("OwnerPwd=\n")));
    QVERIFY(text.contains(QStringLiteral("m_bCheckEncrypt=1")));
    QCOMPARE(profile().getString("Cryvelt", "UserPwd"), QStringLiteral("oldsecret"));
  }

  void plainOldValueProtectedWhenThePageIsApplied() {
    test_support::write_file(desktop_test::appProfilePath().toStdString(), "[Cryvelt]\nOwnerPwd=plainowner\n");
    std::unique_ptr<CPropertySheetWithLogoDlg> sheet;
    CPropertyPage* page = openEncryptPage(sheet);
    // The page shows the plain stored value; applying it with OK stores it in protected form.
    QCOMPARE(page->findChild<QLineEdit*>(QStringLiteral("ownerPassword"))->text(), QStringLiteral("plainowner"));
    pressOk(sheet.get());
    QVERIFY(!desktop_test::readText(desktop_test::appProfilePath()).contains(QStringLiteral("plainowner")));
    QCOMPARE(profile().getString("Cryvelt", "OwnerPwd"), QStringLiteral("plainowner"));
  }

  void otherKeysAreNotProtected() {
    // Only the password keys are protected, so a title stays plain in the app profile.
    QVERIFY(profile().writeString("SetPDFInfo", "m_szTitle", kUserPassword));
    QVERIFY(desktop_test::readText(desktop_test::appProfilePath()).contains(kUserPassword));
    // The settings file has no passwords at all.
    QVERIFY(CProfileFile::SettingsFile().writeString("Cryvelt", "UserPwd", QStringLiteral("kept")));
    QVERIFY(desktop_test::readText(desktop_test::settingsFilePath()).contains(QStringLiteral("UserPwd=kept")));
  }
};

LUMETRA_DESKTOP_TEST_MAIN(PasswordsTest)
#include "passwords_test.moc"

// Reading the conversion settings.
#include "desktop/engine_settings.h"

#include "crypt/cryvelt.h"
#include "desktop/profile_file.h"

// Starts with no rights and adds one bit for each cleared box: with only noPrint set the result is
// MODIFY + COPY + ANNOTATE; with all four set it is 0.
int EngineSettings::permissions() const {
  int bits = 0;
  if (!noPrint) bits += CRYVELT_PERMIT_PRINT;
  if (!noChange) bits += CRYVELT_PERMIT_MODIFY;
  if (!noCopy) bits += CRYVELT_PERMIT_COPY;
  if (!noForm) bits += CRYVELT_PERMIT_ANNOTATE;
  return bits;
}

EngineSettings EngineSettings::Read() {
  const CProfileFile profile = CProfileFile::AppProfile();
  // Any nonzero stored integer reads as true; the default is passed as 1 or 0.
  auto flag = [&profile](const char* section, const char* key, bool defaultValue) {
    return profile.getInt(QLatin1String(section), QLatin1String(key), defaultValue ? 1 : 0) != 0;
  };
  // A missing key gives defaultValue, which is an empty string unless one is passed.
  auto text = [&profile](const char* section, const char* key, const QString& defaultValue = QString()) {
    return profile.getString(QLatin1String(section), QLatin1String(key), defaultValue);
  };

  // Each default below equals the field's initializer, so a missing key yields the same value as a
  // default-constructed EngineSettings.
  EngineSettings settings;
  settings.skewCorrect = flag("BaseSettingDlg", "m_bCheckSkewCorrect", false);
  settings.despeckle = flag("BaseSettingDlg", "m_bCheckDespeckle", false);
  settings.dpi = text("BaseSettingDlg", "m_szDPI", QStringLiteral("default"));
  settings.blackWhiteImages = flag("BaseSettingDlg", "m_bCheckBWImage", true);
  settings.author = text("SetPDFInfo", "m_szAuthor");
  settings.subject = text("SetPDFInfo", "m_szSubject");
  settings.title = text("SetPDFInfo", "m_szTitle");
  settings.keywords = text("SetPDFInfo", "m_szKeywords");
  settings.ocr = flag("COCRDlg", "m_bOCR", true);
  settings.useBookmarks = flag("Bookmarks", "m_bUseBookmarks", false);
  // Read without a range check; BuildEngineCommandLine adds -b only for 0 and 1, so 2 and any
  // other value leave the engine's default.
  settings.bookmarkType = profile.getInt(QStringLiteral("Bookmarks"), QStringLiteral("m_iBookmarkType"), 0);
  settings.destinationMode = profile.getInt(QStringLiteral("SaveMode"), QStringLiteral("m_iDestinationMode"), 0);
  settings.encrypt = flag("Cryvelt", "m_bCheckEncrypt", false);
  // Passed on to the encryption call as read, without a check.
  settings.encryptionLevel = profile.getInt(QStringLiteral("Cryvelt"), QStringLiteral("m_iEncryptionLevel"), 40);
  settings.noPrint = flag("Cryvelt", "m_bNoPrint", false);
  settings.noChange = flag("Cryvelt", "m_bNoChange", false);
  settings.noCopy = flag("Cryvelt", "m_bNoCopy", false);
  settings.noForm = flag("Cryvelt", "m_bNoForm", false);
  // Passwords only through the profile, which unprotects them.
  settings.ownerPassword = text("Cryvelt", "OwnerPwd");
  settings.userPassword = text("Cryvelt", "UserPwd");
  return settings;
}

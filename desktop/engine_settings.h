// The conversion settings one engine run uses, read from the application
// profile at the moment of use, so that a change made in the settings sheet
// applies to the next conversion.
#pragma once

#include <QString>

struct EngineSettings {
  bool skewCorrect = false;                  // "BaseSettingDlg" m_bCheckSkewCorrect
  bool despeckle = false;                    // m_bCheckDespeckle
  QString dpi = QStringLiteral("default");   // m_szDPI: "default" or a number
  bool blackWhiteImages = true;              // m_bCheckBWImage
  QString author, subject, title, keywords;  // "SetPDFInfo"
  bool ocr = true;                           // "COCRDlg" m_bOCR
  bool useBookmarks = false;                 // "Bookmarks" m_bUseBookmarks
  int bookmarkType = 0;                      // 0 page numbers, 1 short names, 2 full names
  int destinationMode = 0;                   // "SaveMode": 0 overwrite, 1 insert, 2 append
  bool encrypt = false;                      // "Cryvelt" m_bCheckEncrypt
  int encryptionLevel = 40;                  // key length in bits
  bool noPrint = false, noChange = false, noCopy = false, noForm = false;
  QString ownerPassword, userPassword;

  // The permission bits of the encryption: a right is granted unless its
  // "No ..." box is set.
  int permissions() const;

  // The settings as stored in the application profile now.
  static EngineSettings Read();
};

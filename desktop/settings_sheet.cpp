// Building the settings sheet.
#include "desktop/settings_sheet.h"

#include "desktop/base_setting_dlg.h"
#include "desktop/bookmarks.h"
#include "desktop/encrypt_option.h"
#include "desktop/ocr_dlg.h"
#include "desktop/property_sheet_with_logo_dlg.h"
#include "desktop/save_mode_dlg.h"
#include "desktop/set_pdf_info.h"

// Pages are added in a fixed order, and the OCR page comes last, only when OCR is available. The
// returned sheet belongs to the caller.
std::unique_ptr<CPropertySheetWithLogoDlg> CreateSettingsSheet(bool ocrAvailable, QWidget* parent) {
  // The caption and logo text switch to their OCR variants whenever the OCR page is added.
  const QString caption = ocrAvailable ? QStringLiteral("Folioweave - OCR Version") : QStringLiteral("Folioweave");
  const QString logo = ocrAvailable ? QStringLiteral("Lumetra - OCR") : QStringLiteral("Lumetra");
  auto sheet = std::make_unique<CPropertySheetWithLogoDlg>(caption, logo, parent);
  sheet->addPage(new CSaveModeDlg);
  sheet->addPage(new CBaseSettingDlg);
  sheet->addPage(new CSetPDFInfo);
  sheet->addPage(new CBookmarks);
  sheet->addPage(new CEncryptOption);
  if (ocrAvailable) sheet->addPage(new COCRDlg);
  // Page 0, Save Mode, is the one shown when the sheet opens.
  sheet->setActivePage(0);
  return sheet;
}

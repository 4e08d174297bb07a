// The settings sheet of the main window: Save Mode, Base Setting, PDF Info,
// Bookmarks, Encrypt Options, and OCR when the OCR program is present.
#pragma once

#include <memory>

class CPropertySheetWithLogoDlg;
class QWidget;

std::unique_ptr<CPropertySheetWithLogoDlg> CreateSettingsSheet(bool ocrAvailable, QWidget* parent);

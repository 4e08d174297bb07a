// Set Scanner Options: a form built from the option descriptors of the open
// device. Booleans are check boxes, numbers with a range spin boxes, word
// and string lists combo boxes, free numbers and texts spin boxes and edit
// lines, buttons buttons; inactive options are hidden and options the
// program cannot set are shown grayed. Every change goes to the device at
// once (and is recorded with the scanner so that it holds for the scans);
// when the device says the options changed, the form is built again.
// Each option's widget is named after the option ("resolution", "mode").
#pragma once

#include "desktop/sane_device.h"

#include <QDialog>

class CImgScan;
class QScrollArea;

class CScannerOptionsDlg : public QDialog {
  Q_OBJECT

 public:
  CScannerOptionsDlg(CSaneDevice* device, CImgScan* scan, QWidget* parent = nullptr);

 private:
  void rebuild();
  QWidget* createEditor(const ScanOption& option);
  // Sends value to the option; false after a message.
  void applyValue(const ScanOption& option, const QVariant& value);
  // Puts the device's current value of the option into its editor.
  void refreshEditor(const ScanOption& option);

  CSaneDevice* m_device;
  CImgScan* m_scan;
  QScrollArea* m_scrollArea;
};

// Select Source: the list of the scanners SANE reaches, the current one
// selected.
#pragma once

#include "desktop/sane_device.h"

#include <QDialog>

class QListWidget;

class CSelectSourceDlg : public QDialog {
  Q_OBJECT

 public:
  CSelectSourceDlg(const QList<ScanDeviceInfo>& devices, const QString& current, QWidget* parent = nullptr);

  // The device name of the selected row, "" when none.
  QString selectedDevice() const;
  QListWidget* deviceList() const { return m_list; }

 private:
  QListWidget* m_list;
};

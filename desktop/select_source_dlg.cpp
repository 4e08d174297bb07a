// The Select Source dialog.
#include "desktop/select_source_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CSelectSourceDlg::CSelectSourceDlg(const QList<ScanDeviceInfo>& devices, const QString& current, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget) {
  setWindowTitle(QStringLiteral("Select Source"));
  m_list->setObjectName(QStringLiteral("deviceList"));
  // Each row shows the device label and keeps the device name under Qt::UserRole, which
  // selectedDevice returns.
  for (const ScanDeviceInfo& device : devices) {
    auto* item = new QListWidgetItem(device.label(), m_list);
    item->setData(Qt::UserRole, device.name);
    if (device.name == current) m_list->setCurrentItem(item);
  }
  // When current matches no device, the first row is selected. An empty list leaves no current
  // row, so selectedDevice gives "".
  if (!m_list->currentItem() && m_list->count() > 0) m_list->setCurrentRow(0);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Select"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Double-clicking a row accepts at once, with that row current.
  connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Sources:")));
  layout->addWidget(m_list);
  layout->addWidget(buttons);
  resize(420, 260);
}

QString CSelectSourceDlg::selectedDevice() const {
  const QListWidgetItem* item = m_list->currentItem();
  return item ? item->data(Qt::UserRole).toString() : QString();
}

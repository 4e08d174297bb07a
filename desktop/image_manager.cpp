// The monitor page.
#include "desktop/image_manager.h"

#include "desktop/monitor_dir_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Only the widgets are built here. The stored pairs are loaded by OnInitDialog.
CImageManager::CImageManager(QWidget* parent)
    : CPropertyPage(QStringLiteral("Lumetra Directory Monitor Tool"), parent) {
  m_list = new QTreeWidget;
  m_list->setObjectName(QStringLiteral("pairList"));
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setAllColumnsShowFocus(true);
  // Columns can be dragged, but pairs() reads by logical column, so reordering does not change
  // what is saved.
  m_list->header()->setSectionsMovable(true);
  m_list->setHeaderLabels({QStringLiteral("Monitor Directory(*.tif ...)"), QStringLiteral("Output Directory(*.pdf)")});
  // Both columns start 32 average characters wide.
  const int width = 32 * fontMetrics().averageCharWidth();
  m_list->setColumnWidth(0, width);
  m_list->setColumnWidth(1, width);
  // Each cell gets a border, which gives the list a grid look.
  m_list->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid palette(midlight); }"));

  auto* add = new QPushButton(QStringLiteral("Add"));
  add->setObjectName(QStringLiteral("buttonAdd"));
  auto* remove = new QPushButton(QStringLiteral("Delete"));
  remove->setObjectName(QStringLiteral("buttonDelete"));
  auto* modify = new QPushButton(QStringLiteral("Modify"));
  modify->setObjectName(QStringLiteral("buttonModify"));
  connect(add, &QPushButton::clicked, this, &CImageManager::OnAdd);
  connect(remove, &QPushButton::clicked, this, &CImageManager::OnDelete);
  connect(modify, &QPushButton::clicked, this, &CImageManager::OnModify);
  m_erase = new QCheckBox(QStringLiteral("Delete original image file(s) after conversion"));
  m_erase->setObjectName(QStringLiteral("eraseOriginals"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addWidget(modify);
  buttons->addStretch(1);
  // Installing the layout on the page makes the page own the list, the buttons and the check box.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_list, 1);
  layout->addLayout(buttons);
  layout->addWidget(m_erase);
}

void CImageManager::OnInitDialog() {
  // Rows are appended without clearing the list first.
  for (const WatchPair& pair : ReadWatchPairs()) appendRow(pair);
  m_erase->setChecked(ReadEraseOriginals());
}

void CImageManager::appendRow(const WatchPair& pair) {
  // Giving m_list as the parent appends the item as the last row, owned by the list.
  auto* item = new QTreeWidgetItem(m_list, {pair.monitored, pair.output});
  item->setToolTip(0, pair.monitored);
  item->setToolTip(1, pair.output);
}

// Rows are read top to bottom, and this order is what OnOK stores.
QList<WatchPair> CImageManager::pairs() const {
  QList<WatchPair> result;
  for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    result.append({item->text(0), item->text(1)});
  }
  return result;
}

bool CImageManager::askPair(WatchPair& pair) {
  // When a question is set it replaces the dialog entirely.
  if (m_askPair) return m_askPair(pair);
  CMonitorDirDlg dialog(pair.monitored, pair.output, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The pair is changed only on acceptance, so after a cancel the caller's pair is untouched.
  pair = {dialog.monitored(), dialog.output()};
  return true;
}

void CImageManager::OnAdd() {
  WatchPair pair;
  // A pair with either directory empty is dropped silently; duplicates are not checked.
  if (askPair(pair) && !pair.monitored.isEmpty() && !pair.output.isEmpty()) appendRow(pair);
}

void CImageManager::OnDelete() {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  // Deleting a QTreeWidgetItem removes its row. With single selection there is at most one to
  // remove.
  if (!selected.isEmpty()) delete selected.first();
}

void CImageManager::OnModify() {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* item = selected.first();
  WatchPair pair{item->text(0), item->text(1)};
  // A cancelled or incomplete edit leaves the row where it was, unchanged.
  if (!askPair(pair) || pair.monitored.isEmpty() || pair.output.isEmpty()) return;
  // The edited pair becomes the last row.
  delete item;
  appendRow(pair);
}

// Storage is written only here, so leaving the sheet any other way discards the edits.
void CImageManager::OnOK() { WriteWatchPairs(pairs(), m_erase->isChecked()); }

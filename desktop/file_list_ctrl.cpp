// The file list.
#include "desktop/file_list_ctrl.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

CFileListCtrl::CFileListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(FileListEntry::kColumnCount);
  setHeaderLabels({tr("Filename"), tr("Filepath"), tr("Size"), tr("Date"), tr("Type")});
  // Widths in column order, which is the order of the FileListEntry::Column values.
  const int widths[FileListEntry::kColumnCount] = {150, 150, 80, 150, 150};
  for (int column = 0; column < FileListEntry::kColumnCount; ++column) setColumnWidth(column, widths[column]);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setAcceptDrops(false);  // files dropped here go to the window
  // The list emits customContextMenuRequested instead of showing a menu of its own.
  setContextMenuPolicy(Qt::CustomContextMenu);
  setIconSize(QSize(16, 16));

  QHeaderView* head = header();
  head->setSectionsMovable(true);
  head->setSectionsClickable(true);
  // Only the arrow is shown: sortRows alone orders the rows, so appendFile adds at the end without
  // re-sorting.
  head->setSortIndicatorShown(true);
  head->setStretchLastSection(false);
  head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(head, &QHeaderView::sectionClicked, this, &CFileListCtrl::onHeaderClicked);
  sortRows(FileListEntry::kName, Qt::AscendingOrder);
}

FileListEntry CFileListCtrl::entry(int row) const {
  FileListEntry result;
  // A row outside the list gives all texts empty, so fullPath returns an empty string.
  if (const QTreeWidgetItem* item = topLevelItem(row)) {
    for (int column = 0; column < FileListEntry::kColumnCount; ++column) result.texts[column] = item->text(column);
  }
  return result;
}

QList<int> CFileListCtrl::selectedRows() const {
  QList<int> rows;
  // Scanning by index gives the rows top to bottom, whatever order they were selected in.
  for (int row = 0; row < topLevelItemCount(); ++row) {
    if (topLevelItem(row)->isSelected()) rows.append(row);
  }
  return rows;
}

int CFileListCtrl::firstSelectedRow() const {
  for (int row = 0; row < topLevelItemCount(); ++row) {
    if (topLevelItem(row)->isSelected()) return row;
  }
  return -1;
}

void CFileListCtrl::appendFile(const QString& path) {
  // Created once on the first call and shared by every row.
  static const QFileIconProvider icons;
  const FileListEntry fileEntry = MakeFileListEntry(path);
  auto* item = new QTreeWidgetItem;
  for (int column = 0; column < FileListEntry::kColumnCount; ++column) item->setText(column, fileEntry.texts[column]);
  item->setIcon(FileListEntry::kName, icons.icon(QFileInfo(fileEntry.fullPath())));
  addTopLevelItem(item);
  scrollToItem(item);
}

void CFileListCtrl::moveSelectedRow(int step) {
  const int row = firstSelectedRow();
  if (row < 0) return;
  const int neighbour = row + step;
  const bool inside = neighbour >= 0 && neighbour < topLevelItemCount();
  if (inside) {
    // Taking the lower row of the pair and inserting it above swaps the two: rows A, B, C with B
    // selected give B, A, C for step -1 and A, C, B for step +1, with B at neighbour both times.
    const int upper = std::min(row, neighbour);
    QTreeWidgetItem* lower = takeTopLevelItem(upper + 1);
    insertTopLevelItem(upper, lower);
  }
  clearSelection();
  if (inside) {
    QTreeWidgetItem* moved = topLevelItem(neighbour);
    // ClearAndSelect with Rows moves the current row and the selection together, so keyboard
    // navigation continues from the moved row.
    selectionModel()->setCurrentIndex(indexFromItem(moved),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollToItem(moved);
  }
}

void CFileListCtrl::deleteSelectedRows() {
  // Rescans from the top after each removal, since taking a row shifts every index below it;
  // delete frees the item the list has handed over.
  for (int row = firstSelectedRow(); row >= 0; row = firstSelectedRow()) delete takeTopLevelItem(row);
}

void CFileListCtrl::deleteAllRows() { clear(); }

void CFileListCtrl::sortRows(int column, Qt::SortOrder order) {
  m_sortColumn = column;
  m_sortOrder = order;
  header()->setSortIndicator(column, order);

  // Take the rows out, order them and put them back; selection and current
  // row stay with their items.
  QTreeWidgetItem* current = currentItem();
  // Read before the rows are taken out, because taking them drops them from the selection.
  const QList<QTreeWidgetItem*> selected = selectedItems();
  QList<QTreeWidgetItem*> rows;
  while (topLevelItemCount() > 0) rows.append(takeTopLevelItem(0));
  // stable_sort keeps rows whose texts differ only in case, such as "A.tif" and "a.tif", in their
  // previous order.
  std::stable_sort(rows.begin(), rows.end(), [column, order](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    const int compared = QString::compare(a->text(column), b->text(column), Qt::CaseInsensitive);
    return order == Qt::AscendingOrder ? compared < 0 : compared > 0;
  });
  addTopLevelItems(rows);
  // NoUpdate leaves the selection alone; the next line restores it item by item.
  if (current) setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  for (QTreeWidgetItem* item : selected) item->setSelected(true);
}

void CFileListCtrl::onHeaderClicked(int column) {
  if (column == m_sortColumn) {
    sortRows(column, m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
  } else {
    sortRows(column, Qt::DescendingOrder);
  }
}

// Passes the key straight to QTreeWidget's own handling, so another widget can move the current
// row and selection as if the list had focus.
void CFileListCtrl::navigate(QKeyEvent* event) { QTreeWidget::keyPressEvent(event); }

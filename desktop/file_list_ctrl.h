// The file list of the main window: one row per file with five columns
// (name, directory, size, date, type) and the file's small icon. Sorting is
// by a column's text without regard to case; a click on the sort column
// reverses it, a click on another column sorts that one descending first.
#pragma once

#include "desktop/file_list_entry.h"

#include <QTreeWidget>

class QKeyEvent;

class CFileListCtrl : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CFileListCtrl(QWidget* parent = nullptr);

  int rowCount() const { return topLevelItemCount(); }
  FileListEntry entry(int row) const;
  QString fullPath(int row) const { return entry(row).fullPath(); }

  // Selected rows, from the top.
  QList<int> selectedRows() const;
  // The topmost selected row, -1 without a selection.
  int firstSelectedRow() const;

  // Appends the file at path as the last row and scrolls it into view.
  void appendFile(const QString& path);

  // Exchanges the topmost selected row with its neighbour (step -1 above,
  // +1 below), then leaves only the neighbour's place selected when it lies
  // within the list and nothing selected otherwise. Nothing happens without
  // a selection.
  void moveSelectedRow(int step);

  void deleteSelectedRows();
  void deleteAllRows();

  // Sorts by column in order and shows the header's arrow on it.
  void sortRows(int column, Qt::SortOrder order);
  int sortColumnIndex() const { return m_sortColumn; }
  Qt::SortOrder sortOrder() const { return m_sortOrder; }

  // Handles a navigation key (arrows, Page Up, Page Down) as the list does.
  void navigate(QKeyEvent* event);

 private slots:
  void onHeaderClicked(int column);

 private:
  int m_sortColumn = FileListEntry::kName;
  Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

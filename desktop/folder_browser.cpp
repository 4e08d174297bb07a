// Directory dialogs.
#include "desktop/folder_browser.h"

#include <QFileDialog>

// Only directories are listed, and whatever QFileDialog returns is passed back unchanged,
// including the empty string it gives on cancel.
QString CFolderBrowser::Browse(QWidget* owner, const QString& title, const QString& initialDirectory) {
  return QFileDialog::getExistingDirectory(owner, title, initialDirectory, QFileDialog::ShowDirsOnly);
}

bool BrowseOutputDirectory(QWidget* owner, QString& path) {
  // The path is overwritten even on cancel, so the caller's earlier value is replaced by an empty
  // string. The empty start directory lets Qt choose where the dialog opens.
  path = CFolderBrowser::Browse(owner, QStringLiteral("Please select an output directory ..."), QString());
  return !path.isEmpty();
}

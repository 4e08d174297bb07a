// Choosing a directory.
#pragma once

#include <QString>

class QWidget;

class CFolderBrowser {
 public:
  // Asks for a directory, owned by owner, with title, starting at
  // initialDirectory. The chosen directory, or empty on cancel.
  static QString Browse(QWidget* owner, const QString& title, const QString& initialDirectory);
};

// Asks for an output directory ("Please select an output directory ...").
// True and the directory in path on OK; false and an empty path on cancel.
bool BrowseOutputDirectory(QWidget* owner, QString& path);

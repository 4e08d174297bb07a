// The application's own directory.
#include "desktop/app_directory.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ApplicationDirectory() { return QCoreApplication::applicationDirPath(); }

// This joins the path with "/", which relies on directory having no trailing slash. A missing path
// or a directory gives false.
bool IsOcrAvailable(const QString& directory) { return QFileInfo(directory + QStringLiteral("/OCREng")).isFile(); }

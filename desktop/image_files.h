// Finding the image files of a directory.
#pragma once

#include <QString>
#include <QStringList>

// True when the path's extension is one of the sixteen accepted image
// extensions (".tif", ".tiff", ".jpg", ".jpeg", ".bmp", ".gif", ".pcd",
// ".pcx", ".png", ".psd", ".tga", ".pic", ".pnm", ".ppm", ".xbm", ".dcx"),
// compared without regard to case.
bool IsAcceptedImage(const QString& path);

// Appends the accepted image files of directory to paths, in the order the
// file system lists them, walking each subdirectory where it is met when
// subdirectories is set (a directory reached twice through links is walked
// once). Without subdirectories the list is emptied first. Returns the
// number of paths in the list; an empty directory name gives 0.
int ScanImageFiles(const QString& directory, QStringList& paths, bool subdirectories);

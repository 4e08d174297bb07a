// Numbered page files of a scan. A template such as "/scans/page*" with an
// extension names the pages "/scans/page0001.tif", "/scans/page0002.tif",
// ...: the prefix (the file name before the first "*", k characters) and
// the page number zero-padded so that both make eight characters. A number
// too long for that keeps all its digits ("page12345"); a prefix of eight
// characters or more is followed by the plain number.
#pragma once

#include <QString>

// The path of page number of the template with extension (".tif").
QString PageFilePath(const QString& templatePath, int number, const QString& extension);

// The largest page number among the existing files matching the template
// and extension (the leading digits after the prefix; 0 when there are
// none), 0 when no file matches.
int LargestPageNumber(const QString& templatePath, const QString& extension);

// The page file a scan wrote last: the path of the largest page number, at
// least 1 (then the file may not exist).
QString FindNewestPageFile(const QString& templatePath, const QString& extension);

// Moves the finished page at temporaryPath to the first free page name
// after the largest existing one; a name that is taken (even by a file
// that appeared meanwhile) moves the numbering on, so no file is ever
// replaced. Returns the page's path, or "" with the reason in error (the
// temporary file is then left for the caller).
QString PlacePageFile(const QString& temporaryPath, const QString& templatePath, const QString& extension,
                      QString* error);

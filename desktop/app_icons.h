// Icons of the desktop program: the user's icon theme where it has the
// icon, our own drawings from the resources otherwise.
#pragma once

#include <QIcon>
#include <QString>

// The theme's icon themeName, else the resource ":/icons/<fallback>".
QIcon ThemedIcon(const QString& themeName, const QString& fallback);

// The program's own icon.
QIcon ProgramIcon();

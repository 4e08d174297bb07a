// Theme icons with our own fallbacks.
#include "desktop/app_icons.h"

QIcon ThemedIcon(const QString& themeName, const QString& fallback) {
  return QIcon::fromTheme(themeName, QIcon(QStringLiteral(":/icons/") + fallback));
}

QIcon ProgramIcon() {
  return QIcon(QStringLiteral(":/icons/lumetra.png"));
}

// Theme icons with our own fallbacks.
#include "desktop/app_icons.h"

// The icons are compiled into the desktop library; naming their
// registration here makes the linker keep it in every program using them.
static void registerIcons() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)registered;
}

QIcon ThemedIcon(const QString& themeName, const QString& fallback) {
  registerIcons();
  return QIcon::fromTheme(themeName, QIcon(QStringLiteral(":/icons/") + fallback));
}

QIcon ProgramIcon() {
  registerIcons();
  return QIcon(QStringLiteral(":/icons/lumetra.png"));
}

// Opening URLs through the desktop.
#include "desktop/url_opener.h"

#include <QDesktopServices>

bool OpenWithDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

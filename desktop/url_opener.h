// Opening files, web pages and mail addresses with the user's own programs.
#pragma once

#include <QUrl>
#include <functional>

// Opens a URL and tells whether a program took it. Windows keep one so that
// tests can record what would be opened instead of starting a viewer.
using UrlOpener = std::function<bool(const QUrl&)>;

// Hands the URL to the desktop (QDesktopServices).
bool OpenWithDesktop(const QUrl& url);

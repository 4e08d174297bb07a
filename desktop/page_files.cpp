// Numbered page files.
#include "desktop/page_files.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

namespace {

// The template's directory (with its "/", empty for none) and file name.
struct TemplateParts {
  QString directory;
  QString name;
  // The name before its first "*", or the whole name when it has none.
  QString prefix;
};

TemplateParts splitTemplate(const QString& templatePath) {
  TemplateParts parts;
  const qsizetype slash = templatePath.lastIndexOf(QLatin1Char('/'));
  // With no "/", lastIndexOf gives -1, so directory is empty and name is the whole template.
  parts.directory = templatePath.left(slash + 1);
  parts.name = templatePath.mid(slash + 1);
  const qsizetype star = parts.name.indexOf(QLatin1Char('*'));
  parts.prefix = star < 0 ? parts.name : parts.name.left(star);
  return parts;
}

// A shell pattern in which only "*" and "?" are wildcards.
QByteArray wildcardPattern(const QString& text) {
  QByteArray pattern;
  for (char c : QFile::encodeName(text)) {
    // Escaping "[", "]" and "\" makes fnmatch take them literally, so a prefix such as "scan[1]"
    // matches itself and not a character class.
    if (c == '[' || c == ']' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// The leading decimal digits of text from position start; 0 when none.
int leadingNumber(const QString& text, qsizetype start) {
  int number = 0;
  // Only ASCII digits count; isDigit alone would also accept other Unicode digits.
  for (qsizetype i = start; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
    // Stops before number * 10 + 9 could pass INT_MAX, so an overlong digit run is cut short
    // instead of overflowing.
    if (number > (INT_MAX - 9) / 10) break;
    number = number * 10 + (text[i].unicode() - '0');
  }
  return number;
}

}  // namespace

QString PageFilePath(const QString& templatePath, int number, const QString& extension) {
  const TemplateParts parts = splitTemplate(templatePath);
  // Prefix "page" (4 characters) gives width 4, so page 7 is "page0007"; prefix "scanpage1" (9)
  // gives width 0, so the number is written plain.
  const int width = std::max(0, 8 - int(parts.prefix.size()));
  return parts.directory + parts.prefix + QString::number(number).rightJustified(width, QLatin1Char('0')) + extension;
}

int LargestPageNumber(const QString& templatePath, const QString& extension) {
  const TemplateParts parts = splitTemplate(templatePath);
  const QByteArray pattern = wildcardPattern(parts.name + extension);
  // An empty directory part means the current working directory.
  const QDir directory(parts.directory.isEmpty() ? QStringLiteral(".") : parts.directory);
  int largest = 0;
  // Hidden and system entries are listed too, so every matching file counts toward the largest
  // number.
  for (const QFileInfo& entry : directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QString name = entry.fileName();
    // FNM_CASEFOLD ignores case, so "PAGE0003.TIF" counts for template "page*" with ".tif".
    if (fnmatch(pattern.constData(), QFile::encodeName(name).constData(), FNM_CASEFOLD) != 0) continue;
    // Digits are read from the prefix's length on; a matching name without digits there counts as
    // 0.
    largest = std::max(largest, leadingNumber(name, parts.prefix.size()));
  }
  return largest;
}

QString FindNewestPageFile(const QString& templatePath, const QString& extension) {
  // With no page files the result is page 1's path.
  return PageFilePath(templatePath, std::max(1, LargestPageNumber(templatePath, extension)), extension);
}

QString PlacePageFile(const QString& temporaryPath, const QString& templatePath, const QString& extension,
                      QString* error) {
  const QByteArray from = QFile::encodeName(temporaryPath);
  int number = LargestPageNumber(templatePath, extension);
  // Capped at 100000 tries, and at INT_MAX so ++number cannot overflow.
  for (int attempt = 0; attempt < 100000 && number < INT_MAX; ++attempt) {
    ++number;
    const QString path = PageFilePath(templatePath, number, extension);
    const QByteArray to = QFile::encodeName(path);
    // RENAME_NOREPLACE fails with EEXIST instead of overwriting, so a name taken meanwhile just
    // moves on to the next number.
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return path;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the no-replace rename: a hard link is as
      // safe, it fails on a taken name too.
      if (link(from.constData(), to.constData()) == 0) {
        // The page now has two names; removing the temporary one completes the move.
        unlink(from.constData());
        return path;
      }
      if (errno == EEXIST) continue;
    }
    // Any other error stops at once with errno's text, leaving the temporary file in place.
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return QString();
  }
  if (error) *error = QStringLiteral("No page name is free.");
  return QString();
}

// One row of the file list as plain texts: the five column texts of a file.
#pragma once

#include <QString>
#include <array>

struct FileListEntry {
  enum Column { kName = 0, kDirectory = 1, kSize = 2, kDate = 3, kType = 4, kColumnCount = 5 };

  // Name and extension; directory with its trailing "/"; size in KB as
  // "%5d KB" (bytes / 1000); modification time "yyyy-MM-dd hh:mm:ss" in
  // local time; the file type's name. Size and date are empty when the file
  // cannot be read.
  std::array<QString, kColumnCount> texts;

  // The file's full path: directory followed by name.
  QString fullPath() const { return texts[kDirectory] + texts[kName]; }
};

// The entry of the file at path (nothing is checked: a missing file or a
// directory gets an entry too).
FileListEntry MakeFileListEntry(const QString& path);

// "%5d KB" with the size divided by 1000.
QString FormatFileSize(qint64 bytes);

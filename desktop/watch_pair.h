// The directory monitor's list: pairs of a monitored directory and a PDF
// output directory, kept in the settings file (section "ImageManage").
#pragma once

#include <QList>
#include <QString>

struct WatchPair {
  QString monitored;  // where images arrive
  QString output;     // where their PDFs go

  bool operator==(const WatchPair& other) const = default;
};

// The most pairs the list keeps.
constexpr int kMaxWatchPairs = 2000;

// The pairs stored now: DirectoryNum entries (taken as 0 to 2000), each
// "ImageDirectoryAttribName%02d" (monitored) and "ImageDirectory%02d"
// (output), empty ones included.
QList<WatchPair> ReadWatchPairs();

// Stores the first 2000 pairs and the deletion choice. Keys of entries past
// the new count stay in the file; DirectoryNum bounds what is read.
void WriteWatchPairs(const QList<WatchPair>& pairs, bool eraseOriginals);

// "Delete original image file(s) after conversion" ("Lumetra",
// m_bEraseOriginalFile), read when used.
bool ReadEraseOriginals();

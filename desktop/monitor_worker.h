// The body of the directory monitor's thread: about once a second it looks
// into every monitored directory and converts each image that has finished
// arriving into a PDF of its name in the pair's output directory. An image
// whose PDF was written is renamed to ".bak" (or deleted, when the user
// chose so); one whose conversion failed is renamed, never deleted, and the
// failure is logged.
#pragma once

#include "desktop/convert_with_engine.h"
#include "desktop/watch_pair.h"

#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

class CMonitorWorker {
 public:
  // The worker reads only its own copy of the list and its own stop flag.
  CMonitorWorker(QList<WatchPair> pairs, EngineEnvironment environment, std::shared_ptr<std::atomic_bool> stop);

  // Passes over every pair, a second apart, until the stop flag is set or
  // when the list is empty.
  void MonitorThreadProc();

  // One pass over a pair. A conversion under way when the stop flag is set
  // finishes, and its image is handled as usual.
  void ProcessWatchPair(const QString& monitored, const QString& output);

  // The name an image is renamed to: path + ".bak", or path + ".N.bak" with
  // the first N from 1 that names no file, so an earlier backup is kept.
  static QString BackupName(const QString& path);

 private:
  struct Seen {
    qint64 size = -1;
    qint64 modified = 0;  // nanoseconds
    std::chrono::steady_clock::time_point since;
    int pass = 0;
  };

  bool stopRequested() const { return m_stop->load(); }
  // True once the file's size and time have stayed the same for a second
  // and it can be read.
  bool isComplete(const QString& path);
  void handleImage(const QString& image, const QString& pdf);

  QList<WatchPair> m_pairs;
  EngineEnvironment m_environment;
  std::shared_ptr<std::atomic_bool> m_stop;
  QHash<QString, Seen> m_seen;
  int m_pass = 0;
};

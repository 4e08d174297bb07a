// Starting and stopping the directory monitor's thread. At most one thread
// works at a time: a thread that is converting when it is asked to stop
// finishes that conversion in the background, and a new thread starts only
// after it has ended.
#pragma once

#include "desktop/convert_with_engine.h"

#include <QObject>
#include <atomic>
#include <memory>

class QThread;

class CDirectoryMonitor : public QObject {
  Q_OBJECT

 public:
  explicit CDirectoryMonitor(EngineEnvironment environment, QObject* parent = nullptr);
  // Stops the monitor and waits for its threads, conversions included.
  ~CDirectoryMonitor() override;

  void setEnvironment(EngineEnvironment environment) { m_environment = std::move(environment); }

  // Stops a running monitor, reads the list anew and starts a thread for it.
  // 1 when a thread was started (or will start as soon as the previous one
  // has finished its conversion); 0 when the list is empty or no thread
  // could be made (after a message box).
  int StartMonitor();

  // Asks the thread to stop and waits up to two seconds; a thread still
  // converting then finishes in the background.
  void StopMonitor();

  // True while a monitor thread is held (the menu shows "Running").
  bool isRunning() const { return m_thread != nullptr; }

  // True while a stopped thread is still finishing its conversion.
  bool isFinishingInBackground() const { return m_retiring != nullptr; }

 signals:
  void stateChanged();

 private:
  void onRetiredFinished(QThread* thread);

  EngineEnvironment m_environment;
  QThread* m_thread = nullptr;
  bool m_threadStarted = false;
  std::shared_ptr<std::atomic_bool> m_stop;
  QThread* m_retiring = nullptr;
  std::shared_ptr<std::atomic_bool> m_retiringStop;
};

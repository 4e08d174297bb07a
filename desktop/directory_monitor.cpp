// The monitor's thread management.
#include "desktop/directory_monitor.h"

#include "desktop/monitor_worker.h"
#include "desktop/watch_pair.h"

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QThread>

CDirectoryMonitor::CDirectoryMonitor(EngineEnvironment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)) {}

// Each of the two threads has its own stop flag set and is then waited for without a time limit; a
// thread created but never started passes wait() at once.
CDirectoryMonitor::~CDirectoryMonitor() {
  // A conversion under way is finished, so that its image is handled.
  for (QThread* thread : {m_thread, m_retiring}) {
    if (!thread) continue;
    if (thread == m_thread && m_stop) m_stop->store(true);
    if (thread == m_retiring && m_retiringStop) m_retiringStop->store(true);
    thread->wait();
    delete thread;
  }
}

int CDirectoryMonitor::StartMonitor() {
  // A running thread's flag is set before the list is read again; when the new list is empty,
  // StopMonitor's stateChanged is the only signal sent.
  StopMonitor();
  QList<WatchPair> pairs = ReadWatchPairs();
  if (pairs.isEmpty()) return 0;

  m_stop = std::make_shared<std::atomic_bool>(false);
  auto worker = std::make_shared<CMonitorWorker>(std::move(pairs), m_environment, m_stop);
  // The lambda holds the worker's shared pointer, so the worker lives as long as the thread's
  // function; the worker also gets m_stop.
  m_thread = QThread::create([worker] { worker->MonitorThreadProc(); });
  m_threadStarted = false;
  // While a retired thread is still converting, the new thread is only created here;
  // onRetiredFinished starts it later.
  if (!m_retiring) {
    m_thread->start();
    m_threadStarted = m_thread->isRunning() || m_thread->isFinished();
    if (!m_threadStarted) {
      delete m_thread;
      m_thread = nullptr;
      QMessageBox::critical(nullptr, QStringLiteral("Error"),
                            QStringLiteral("Create 'Monitor Directory' thread error."));
      return 0;
    }
  }
  emit stateChanged();
  return 1;
}

void CDirectoryMonitor::StopMonitor() {
  if (!m_thread) return;
  QThread* thread = m_thread;
  m_thread = nullptr;
  m_stop->store(true);
  // An unstarted thread is deleted without waiting, so m_retiring is never overwritten and holds
  // at most one thread.
  if (!m_threadStarted || thread->wait(QDeadlineTimer(2000))) {
    delete thread;
  } else {
    // Still converting: it ends by itself after this file.
    m_retiring = thread;
    m_retiringStop = m_stop;
    connect(
        thread, &QThread::finished, this, [this, thread] { onRetiredFinished(thread); }, Qt::QueuedConnection);
    // It may have ended before the connection was made.
    if (thread->isFinished()) {
      QMetaObject::invokeMethod(
          this, [this, thread] { onRetiredFinished(thread); }, Qt::QueuedConnection);
    }
  }
  m_stop.reset();
  emit stateChanged();
}

void CDirectoryMonitor::onRetiredFinished(QThread* thread) {
  // Both the finished connection and the queued call may arrive; only the first still finds its
  // thread in m_retiring.
  if (!m_retiring || thread != m_retiring) return;
  m_retiring->wait();
  delete m_retiring;
  m_retiring = nullptr;
  m_retiringStop.reset();
  // A monitor started meanwhile begins now.
  if (m_thread && !m_threadStarted) {
    m_thread->start();
    m_threadStarted = true;
  }
  emit stateChanged();
}

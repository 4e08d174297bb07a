// Receiving the engine's progress messages.
#include "desktop/progress_listener.h"

#include "platform/progress_listen.h"

#include <QSocketNotifier>
#include <string>

// When progress_listen fails, m_listener stays null, no notifier is made and no message is ever
// emitted.
CProgressListener::CProgressListener(QObject* parent) : QObject(parent), m_listener(progress_listen()) {
  if (!m_listener) return;
  // The notifier fires on this object's thread whenever the channel's descriptor becomes readable.
  m_notifier = new QSocketNotifier(progress_listener_fd(m_listener), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &CProgressListener::drain);
}

CProgressListener::~CProgressListener() {
  // The notifier goes first so it never watches a descriptor that has already been closed.
  delete m_notifier;
  progress_listener_close(m_listener);
}

void CProgressListener::drain() {
  int message = 0;
  std::string first;
  std::string second;
  // Loops until nothing more is waiting, so several messages that arrive together each get their
  // own signal.
  while (progress_receive(m_listener, &message, &first, &second)) {
    emit messageReceived(message, QString::fromStdString(first), QString::fromStdString(second));
  }
}

// The window's end of the engine's progress channel: while it exists it
// listens on the "ProgressDailog" socket and turns each message into a
// signal on the window's thread.
#pragma once

#include <QObject>
#include <QString>

struct ProgressListener;
class QSocketNotifier;

class CProgressListener : public QObject {
  Q_OBJECT

 public:
  // Engine message numbers.
  enum Message { kLine = 1931, kPercent = 1927, kStep = 1932, kDone = 2025 };

  explicit CProgressListener(QObject* parent = nullptr);
  ~CProgressListener() override;

  // False when the channel could not be taken (another display has it).
  bool isListening() const { return m_listener != nullptr; }

  // Handles every message waiting now.
  void drain();

 signals:
  void messageReceived(int message, const QString& first, const QString& second);

 private:
  ProgressListener* m_listener = nullptr;
  QSocketNotifier* m_notifier = nullptr;
};

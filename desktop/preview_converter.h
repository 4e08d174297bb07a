// Converts images for the image view off the window's thread, one at a time,
// into "quorrel.bmp" in the process's private temporary directory. A request
// made while a conversion runs waits for it, and only the latest waiting
// request is kept; the next conversion starts once the receiver of
// converted() has returned, so the preview file is never rewritten while it
// is being read.
#pragma once

#include <QObject>
#include <QString>

class QThread;

class CPreviewConverter : public QObject {
  Q_OBJECT

 public:
  explicit CPreviewConverter(QObject* parent = nullptr);
  // Waits for a conversion that is still running.
  ~CPreviewConverter() override;

  // "<private temporary directory>/quorrel.bmp"; empty when that directory
  // cannot be made.
  static QString PreviewPath();

  void request(const QString& source);
  bool isBusy() const { return m_thread != nullptr; }

 signals:
  // The conversion of source ended; preview holds the result when ok.
  void converted(const QString& source, const QString& preview, bool ok);

 private:
  void start(const QString& source);
  void onFinished(const QString& source, bool ok);

  QThread* m_thread = nullptr;
  QString m_waiting;
};

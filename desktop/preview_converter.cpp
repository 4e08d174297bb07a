// The preview conversions.
#include "desktop/preview_converter.h"

#include "desktop/convert_for_preview.h"
#include "platform/tempfile.h"

#include <QThread>
#include <memory>

CPreviewConverter::CPreviewConverter(QObject* parent) : QObject(parent) {}

// Blocks until a running conversion ends so the thread object is not deleted while it runs.
CPreviewConverter::~CPreviewConverter() {
  if (m_thread) {
    m_thread->wait();
    delete m_thread;
  }
}

QString CPreviewConverter::PreviewPath() {
  const std::string directory = run_directory();
  if (directory.empty()) return QString();
  return QString::fromStdString(directory) + QStringLiteral("/quorrel.bmp");
}

// While a conversion runs, the new source overwrites any earlier waiting one.
void CPreviewConverter::request(const QString& source) {
  if (m_thread) {
    m_waiting = source;
    return;
  }
  start(source);
}

void CPreviewConverter::start(const QString& source) {
  const QString preview = PreviewPath();
  if (preview.isEmpty()) {
    emit converted(source, preview, false);
    return;
  }
  // The flag is shared so that the worker's lambda can set it and the finished handler can read it
  // after the worker has ended.
  auto ok = std::make_shared<bool>(false);
  m_thread = QThread::create([source, preview, ok] { *ok = ConvertForPreview(source, preview) != 0; });
  // With this as the context object, onFinished runs on this object's thread, not on the worker.
  connect(m_thread, &QThread::finished, this, [this, source, ok] { onFinished(source, *ok); });
  m_thread->start();
}

void CPreviewConverter::onFinished(const QString& source, bool ok) {
  // finished can be emitted before the thread has fully returned; wait() ensures it has before the
  // delete.
  m_thread->wait();
  delete m_thread;
  m_thread = nullptr;
  emit converted(source, PreviewPath(), ok);
  // A receiver of converted() may call request(), which starts at once because m_thread is null
  // then; the !m_thread check keeps the waiting source from starting over it, and it stays queued
  // for the next finish.
  if (!m_waiting.isEmpty() && !m_thread) {
    const QString next = m_waiting;
    m_waiting.clear();
    start(next);
  }
}

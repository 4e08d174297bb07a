// A text shown as a link: a click opens its target with the user's program
// for it; when that fails a warning names the reason.
#pragma once

#include "desktop/url_opener.h"

#include <QLabel>

class CHyperLinkStatic : public QLabel {
  Q_OBJECT

 public:
  CHyperLinkStatic(const QString& text, const QUrl& target, UrlOpener opener, QWidget* parent = nullptr);

  const QUrl& target() const { return m_target; }

  // Opens the target; shows the warning and returns false when that fails.
  bool openTarget();

  // The warning's reason for a shell error code.
  static QString errorText(int code);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QUrl m_target;
  UrlOpener m_opener;
};

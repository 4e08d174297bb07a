// The About box: icon, caption, links to the web page and to support, and
// the product and build lines.
#pragma once

#include "desktop/url_opener.h"

#include <QDialog>

class QPlainTextEdit;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  CAboutDlg(bool ocrAvailable, UrlOpener opener, QWidget* parent = nullptr);

  // The text of the read-only box.
  QString infoText() const;

  // "Build: " and the build's date in the compiler's form ("May  9 2005").
  static QString buildLine();

 private:
  QPlainTextEdit* m_info = nullptr;
};

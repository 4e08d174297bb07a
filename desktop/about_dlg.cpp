// The About box.
#include "desktop/about_dlg.h"

#include "desktop/app_icons.h"
#include "desktop/hyper_link_static.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

// The ocrAvailable flag decides both the title suffix and whether the licence note is added to the
// info text. Both links open through the same opener.
CAboutDlg::CAboutDlg(bool ocrAvailable, UrlOpener opener, QWidget* parent) : QDialog(parent) {
  QString caption = QStringLiteral("Lumetra (Folioweave) v1.7");
  setWindowTitle(ocrAvailable ? caption + QStringLiteral(" - OCR Version") : caption);

  auto* icon = new QLabel;
  icon->setPixmap(ProgramIcon().pixmap(48, 48));
  // The web link uses the same macro for its text and its target.
  auto* web =
      new CHyperLinkStatic(QStringLiteral(LUMETRA_WEB_ADDRESS), QUrl(QStringLiteral(LUMETRA_WEB_ADDRESS)), opener);
  web->setObjectName(QStringLiteral("linkWeb"));
  // "mailto:" is joined to the macro by literal concatenation, so LUMETRA_SUPPORT_MAIL has to
  // expand to a string literal.
  auto* mail = new CHyperLinkStatic(QStringLiteral(LUMETRA_SUPPORT_MAIL),
                                    QUrl(QStringLiteral("mailto:" LUMETRA_SUPPORT_MAIL)), opener);
  mail->setObjectName(QStringLiteral("linkSupport"));

  QString text = QStringLiteral("Lumetra OCR Product v1.7\n") + buildLine() + QStringLiteral("\n\n");
  if (ocrAvailable) {
    text += QStringLiteral(
        "The OCR program that makes the text layer of searchable PDF files is built on the Tesseract OCR "
        "engine, which is free software under the Apache License 2.0.\n");
  }
  // m_info is kept so that infoText() can read the text back. In read-only mode the text can still
  // be selected and copied with the mouse.
  m_info = new QPlainTextEdit(text);
  m_info->setReadOnly(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* links = new QVBoxLayout;
  links->addWidget(new QLabel(caption));
  links->addWidget(web);
  links->addWidget(mail);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(links, 1);
  // Giving the layout this dialog as its parent installs it and reparents every widget, so the
  // dialog owns all of them and deletes them with itself.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_info);
  layout->addWidget(buttons);
  resize(420, 260);
}

QString CAboutDlg::infoText() const { return m_info->toPlainText(); }

// __DATE__ is the date this file was compiled, not the date the program was linked.
QString CAboutDlg::buildLine() { return QStringLiteral("Build: " __DATE__); }

// The settings sheet frame.
#include "desktop/property_sheet_with_logo_dlg.h"

#include "desktop/property_page.h"

#include <QDialogButtonBox>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CPropertySheetWithLogoDlg::CPropertySheetWithLogoDlg(const QString& caption, const QString& logoText, QWidget* parent)
    : QDialog(parent), m_logoText(logoText) {
  setWindowTitle(caption);
  // The logo is drawn in 24-pixel bold italic Arial.
  m_logoFont = QFont(QStringLiteral("Arial"));
  m_logoFont.setPixelSize(24);
  m_logoFont.setBold(true);
  m_logoFont.setItalic(true);

  m_tabs = new QTabWidget;
  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // OK goes through this class's accept() so that pages are written before the dialog closes;
  // Cancel goes straight to QDialog::reject and writes nothing.
  connect(m_buttons, &QDialogButtonBox::accepted, this, &CPropertySheetWithLogoDlg::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  layout->addWidget(m_buttons);
}

void CPropertySheetWithLogoDlg::addPage(CPropertyPage* page) {
  m_pages.append(page);
  // addTab reparents the page into the tab widget, which from then on owns it.
  m_tabs->addTab(page, page->title());
}

void CPropertySheetWithLogoDlg::setActivePage(int index) { m_tabs->setCurrentIndex(index); }

void CPropertySheetWithLogoDlg::accept() {
  // Only pages that were shown have loaded their controls, so only they call OnOK; the others keep
  // their stored settings.
  for (CPropertyPage* shown : std::as_const(m_pages)) {
    if (shown->isInitialised()) shown->OnOK();
  }
  QDialog::accept();
}

void CPropertySheetWithLogoDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  const QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok);
  if (m_logoText.isEmpty() || !ok) return;
  const QPoint okTopLeft = ok->mapTo(this, QPoint(0, 0));
  // The area runs from the tabs' left edge to the OK button's left edge, at the button's height:
  // tabs at x 10 and OK at x 250 give 240 pixels.
  const QRect area(m_tabs->x(), okTopLeft.y(), okTopLeft.x() - m_tabs->x(), ok->height());
  if (area.width() <= 0) return;
  QPainter painter(this);
  painter.setFont(m_logoFont);
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  painter.setPen(palette().color(QPalette::Light));
  // The light copy one pixel down and to the right, then the dark copy over it, gives the engraved
  // look.
  painter.drawText(area.translated(1, 1), flags, m_logoText);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawText(area, flags, m_logoText);
}

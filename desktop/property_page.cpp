// Settings pages.
#include "desktop/property_page.h"

CPropertyPage::CPropertyPage(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {}

// The first show calls OnInitDialog, before the base handling; the flag then lets the sheet's
// accept() call OnOK.
void CPropertyPage::showEvent(QShowEvent* event) {
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  QWidget::showEvent(event);
}

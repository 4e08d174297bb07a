// A settings sheet: pages on tabs, OK and Cancel, and the logo text drawn
// engraved between the tabs' left edge and the OK button. OK applies the
// pages that were shown; Cancel writes nothing.
#pragma once

#include <QDialog>
#include <QList>

class CPropertyPage;
class QDialogButtonBox;
class QTabWidget;

class CPropertySheetWithLogoDlg : public QDialog {
  Q_OBJECT

 public:
  CPropertySheetWithLogoDlg(const QString& caption, const QString& logoText, QWidget* parent = nullptr);

  // Adds a page (the sheet takes it); the first page is shown first.
  void addPage(CPropertyPage* page);

  int pageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* page(int index) const { return m_pages.value(index); }
  void setActivePage(int index);
  const QString& logoText() const { return m_logoText; }
  QTabWidget* tabs() const { return m_tabs; }

 public slots:
  void accept() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_logoText;
  QFont m_logoFont;
  QTabWidget* m_tabs = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
  QList<CPropertyPage*> m_pages;
};

// One page of a settings sheet. A page loads its settings the first time it
// is shown and writes them only when the sheet's OK is applied to a page
// that was shown; a page never shown writes nothing.
#pragma once

#include <QWidget>

class CPropertyPage : public QWidget {
  Q_OBJECT

 public:
  explicit CPropertyPage(const QString& title, QWidget* parent = nullptr);

  const QString& title() const { return m_title; }
  bool isInitialised() const { return m_initialised; }

  // Writes the page's settings (the sheet's OK).
  virtual void OnOK() = 0;

 protected:
  // Loads the page's settings into its controls.
  virtual void OnInitDialog() = 0;

  void showEvent(QShowEvent* event) override;

 private:
  QString m_title;
  bool m_initialised = false;
};

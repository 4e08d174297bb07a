// Dialog "Setting" of the monitor page: one pair of a monitored directory
// and a PDF output directory, typed or chosen with Browse.
#pragma once

#include <QDialog>

class QLineEdit;

class CMonitorDirDlg : public QDialog {
  Q_OBJECT

 public:
  // Longest texts the edits take.
  static constexpr int kMonitoredMax = 100;
  static constexpr int kOutputMax = 256;

  CMonitorDirDlg(const QString& monitored, const QString& output, QWidget* parent = nullptr);

  QString monitored() const;
  QString output() const;
  QLineEdit* monitoredEdit() const { return m_monitored; }
  QLineEdit* outputEdit() const { return m_output; }

 public slots:
  // Refuses a text longer than its edit's limit (Browse can put one there).
  void accept() override;

 private:
  void browse(QLineEdit* edit, const QString& initial);

  QLineEdit* m_monitored = nullptr;
  QLineEdit* m_output = nullptr;
};

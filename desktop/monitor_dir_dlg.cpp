// The monitor pair dialog.
#include "desktop/monitor_dir_dlg.h"

#include "desktop/folder_browser.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

// Nothing is read back from the edits until monitored() and output() are called after the dialog
// closes.
CMonitorDirDlg::CMonitorDirDlg(const QString& monitored, const QString& output, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Setting"));
  m_monitored = new QLineEdit(monitored);
  m_monitored->setObjectName(QStringLiteral("monitoredEdit"));
  m_output = new QLineEdit(output);
  m_output->setObjectName(QStringLiteral("outputEdit"));
  // Typing stops at the limit; Browse may put a longer text there.
  m_monitored->setMaxLength(32767);
  m_output->setMaxLength(32767);
  connect(m_monitored, &QLineEdit::textEdited, this, [this] {
    // Pasting 150 characters into the monitored edit leaves its first 100; the output edit is cut
    // at 256 the same way.
    if (m_monitored->text().size() > kMonitoredMax) m_monitored->setText(m_monitored->text().left(kMonitoredMax));
  });
  connect(m_output, &QLineEdit::textEdited, this, [this] {
    if (m_output->text().size() > kOutputMax) m_output->setText(m_output->text().left(kOutputMax));
  });

  auto* browseMonitored = new QPushButton(QStringLiteral("Browse"));
  browseMonitored->setObjectName(QStringLiteral("browseMonitored"));
  auto* browseOutput = new QPushButton(QStringLiteral("Browse"));
  browseOutput->setObjectName(QStringLiteral("browseOutput"));
  // Each Browse starts at what its edit held when the dialog opened.
  connect(browseMonitored, &QPushButton::clicked, this, [this, monitored] { browse(m_monitored, monitored); });
  connect(browseOutput, &QPushButton::clicked, this, [this, output] { browse(m_output, output); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &CMonitorDirDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CMonitorDirDlg::reject);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Monitor Directory(*.tif,*.jpg,*.bmp,etc):")), 0, 0, 1, 2);
  layout->addWidget(m_monitored, 1, 0);
  layout->addWidget(browseMonitored, 1, 1);
  layout->addWidget(new QLabel(QStringLiteral("PDF output Directory(*.pdf):")), 2, 0, 1, 2);
  layout->addWidget(m_output, 3, 0);
  layout->addWidget(browseOutput, 3, 1);
  layout->addWidget(buttons, 4, 0, 1, 2);
  setMinimumWidth(420);
}

QString CMonitorDirDlg::monitored() const { return m_monitored->text(); }

QString CMonitorDirDlg::output() const { return m_output->text(); }

void CMonitorDirDlg::browse(QLineEdit* edit, const QString& initial) {
  // A cancelled browse returns an empty string and leaves the edit unchanged.
  const QString chosen = CFolderBrowser::Browse(this, QStringLiteral("Please select a directory:"), initial);
  if (!chosen.isEmpty()) edit->setText(chosen);
}

void CMonitorDirDlg::accept() {
  // The monitored edit is checked first, so when both are too long only it is reported and
  // focused; the output edit is caught on the next OK.
  const std::pair<QLineEdit*, int> limits[] = {{m_monitored, kMonitoredMax}, {m_output, kOutputMax}};
  for (const auto& [edit, limit] : limits) {
    if (edit->text().size() > limit) {
      // Selecting the whole text lets the user retype it at once; the dialog stays open because
      // QDialog::accept is never reached.
      QMessageBox::warning(this, windowTitle(), QStringLiteral("Enter no more than %1 characters.").arg(limit));
      edit->setFocus();
      edit->selectAll();
      return;
    }
  }
  // Reached only when both texts fit their limits.
  QDialog::accept();
}

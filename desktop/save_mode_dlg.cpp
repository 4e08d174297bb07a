// The Save Mode page.
#include "desktop/save_mode_dlg.h"

#include "desktop/folder_browser.h"
#include "desktop/profile_file.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Profile section under which OnInitDialog reads and OnOK writes all four settings of this page.
const QString kSection = QStringLiteral("SaveMode");

// A group box of radio buttons, with ids 0, 1, 2 from the top.
QGroupBox* radioGroup(const QString& title, const QStringList& texts, const QString& namePrefix,
                      QButtonGroup* buttons) {
  auto* box = new QGroupBox(title);
  auto* layout = new QVBoxLayout(box);
  // Each button's id is its index in texts, so the ids match the integer modes kept in the
  // profile. The object name carries the same number: prefix "saveMode" with id 2 gives
  // "saveMode2".
  for (int id = 0; id < texts.size(); ++id) {
    auto* radio = new QRadioButton(texts[id]);
    radio->setObjectName(namePrefix + QString::number(id));
    buttons->addButton(radio, id);
    layout->addWidget(radio);
  }
  // The box owns its layout and radio buttons. The button group only maps ids to them.
  return box;
}

// Checks the radio button of value, or none when no button has that id.
void checkRadio(QButtonGroup* buttons, int value) {
  if (QAbstractButton* radio = buttons->button(value)) {
    radio->setChecked(true);
    return;
  }
  // An exclusive group never lets its last checked button be unchecked, so exclusivity is dropped
  // while clearing. This path is taken when a stored mode has no button, e.g. 5 or -1.
  buttons->setExclusive(false);
  for (QAbstractButton* radio : buttons->buttons()) radio->setChecked(false);
  buttons->setExclusive(true);
}

}  // namespace

CSaveModeDlg::CSaveModeDlg(QWidget* parent) : CPropertyPage(tr("Save Mode"), parent) {
  // The groups are parented to the page, so they live as long as it does.
  m_makeModes = new QButtonGroup(this);
  m_saveModes = new QButtonGroup(this);
  m_destinations = new QButtonGroup(this);
  QGroupBox* makeBox = radioGroup(QStringLiteral("Make PDF files mode"),
                                  {QStringLiteral("Combine image files into one PDF file"),
                                   QStringLiteral("Convert multiple image files to multiple PDF files"),
                                   QStringLiteral("Convert multiple directories to multiple PDF files")},
                                  QStringLiteral("makeMode"), m_makeModes);
  QGroupBox* saveBox = radioGroup(QStringLiteral("Save mode"),
                                  {QStringLiteral("Always ask for filename"),
                                   QStringLiteral("Save to original directories with corresponding filename"),
                                   QStringLiteral("Save to following directory or filename")},
                                  QStringLiteral("saveMode"), m_saveModes);
  m_path = new QLineEdit;
  m_path->setObjectName(QStringLiteral("path"));
  m_browse = new QPushButton(QStringLiteral("Browse"));
  m_browse->setObjectName(QStringLiteral("browse"));
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(m_path, 1);
  pathRow->addWidget(m_browse);
  // radioGroup always gives its box a QVBoxLayout, so this cast holds. The path row sits under the
  // third save-mode button, the one it serves.
  static_cast<QVBoxLayout*>(saveBox->layout())->addLayout(pathRow);
  QGroupBox* destinationBox = radioGroup(
      QStringLiteral("Destination"),
      {QStringLiteral("Overwrite if file exist"), QStringLiteral("Insert before the first page if file exist"),
       QStringLiteral("Append to the last page if file exist")},
      QStringLiteral("destination"), m_destinations);

  // Installing this layout on the page reparents the three boxes to it.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeBox);
  layout->addWidget(saveBox);
  layout->addWidget(destinationBox);
  layout->addStretch(1);

  // idClicked fires only on clicks, not on the setChecked calls in updateControls, so updating the
  // controls does not call these slots again.
  connect(m_makeModes, &QButtonGroup::idClicked, this, &CSaveModeDlg::onMakeModeClicked);
  connect(m_saveModes, &QButtonGroup::idClicked, this, &CSaveModeDlg::onSaveModeClicked);
  connect(m_destinations, &QButtonGroup::idClicked, this, &CSaveModeDlg::onDestinationClicked);
  connect(m_browse, &QPushButton::clicked, this, &CSaveModeDlg::onBrowse);
}

// Missing keys fall back to mode 0 and an empty path. Values outside 0..2 are kept as read and
// leave their group with no button checked.
void CSaveModeDlg::OnInitDialog() {
  const CProfileFile profile = CProfileFile::AppProfile();
  m_iMakePDFMode = profile.getInt(kSection, QStringLiteral("m_iMakePDFMode"), 0);
  m_iSaveMode = profile.getInt(kSection, QStringLiteral("m_iSaveMode"), 0);
  m_path->setText(profile.getString(kSection, QStringLiteral("m_szFilenameORPath")));
  m_iDestinationMode = profile.getInt(kSection, QStringLiteral("m_iDestinationMode"), 0);
  updateControls();
}

void CSaveModeDlg::updateControls() {
  checkRadio(m_makeModes, m_iMakePDFMode);
  checkRadio(m_saveModes, m_iSaveMode);
  checkRadio(m_destinations, m_iDestinationMode);
  // Saving beside the originals is offered only when make mode is not 0.
  m_saveModes->button(1)->setEnabled(m_iMakePDFMode != 0);
  // The path line and Browse button matter only for save mode 2.
  m_browse->setEnabled(m_iSaveMode == 2);
  m_path->setEnabled(m_iSaveMode == 2);
}

void CSaveModeDlg::onMakeModeClicked(int mode) {
  m_iMakePDFMode = mode;
  // Combining into one file leaves no original directory to save beside.
  if (mode == 0 && m_iSaveMode == 1) m_iSaveMode = 0;
  updateControls();
}

void CSaveModeDlg::onSaveModeClicked(int mode) {
  m_iSaveMode = mode;
  updateControls();
}

void CSaveModeDlg::onDestinationClicked(int mode) {
  m_iDestinationMode = mode;
  updateControls();
}

void CSaveModeDlg::onBrowse() {
  // Make modes 1 and 2 produce several files, so a directory is chosen. Make mode 0, and any other
  // value, asks for one file name.
  if (m_iMakePDFMode == 1 || m_iMakePDFMode == 2) {
    QString directory;
    // A directory is kept with its trailing "/", which marks it as one.
    if (BrowseOutputDirectory(this, directory)) {
      // For example, "/data/out" becomes "/data/out/" and "/data/out/" is kept as is.
      // IsUsableOutputPath tells directories from files by this mark.
      m_path->setText(directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/'));
    }
    return;
  }
  // An empty result means the dialog was cancelled, so the line keeps its text.
  const QString file = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("PDF File(*.pdf)"));
  if (!file.isEmpty()) m_path->setText(file);
}

// Examples: (0, "a.pdf") is true, (0, "dir/") false, (1, "dir/") true and (1, "a.pdf") false. A
// make mode outside 0..2 accepts any non-empty path.
bool CSaveModeDlg::IsUsableOutputPath(int makeMode, const QString& path) {
  if (path.isEmpty()) return false;
  const bool directory = path.endsWith(QLatin1Char('/'));
  if (makeMode == 0) return !directory;
  if (makeMode == 1 || makeMode == 2) return directory;
  return true;
}

void CSaveModeDlg::OnOK() {
  const QString path = m_path->text();
  // A bad path does not stop OK. The user is warned and save mode falls back to 0 (ask for a
  // filename), but the path is still written as typed.
  if (m_iSaveMode == 2 && !IsUsableOutputPath(m_iMakePDFMode, path)) {
    QMessageBox::warning(this, QStringLiteral("Lumetra"),
                         QStringLiteral("Please double check the output filename or directory, thanks!"));
    m_iSaveMode = 0;
  }
  // All four keys are written on every OK, changed or not.
  const CProfileFile profile = CProfileFile::AppProfile();
  profile.writeInt(kSection, QStringLiteral("m_iMakePDFMode"), m_iMakePDFMode);
  profile.writeInt(kSection, QStringLiteral("m_iSaveMode"), m_iSaveMode);
  profile.writeString(kSection, QStringLiteral("m_szFilenameORPath"), path);
  profile.writeInt(kSection, QStringLiteral("m_iDestinationMode"), m_iDestinationMode);
}

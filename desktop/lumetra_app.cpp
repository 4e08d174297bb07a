// Start of the desktop program.
#include "desktop/lumetra_app.h"

#include "desktop/app_icons.h"
#include "desktop/lumetra_dlg.h"
#include "desktop/profile_file.h"

#include <QFileInfo>

// Sets the name and desktop file name before any window exists, so settings and the desktop's
// window matching can use them; the icon becomes the default for every window that sets none of
// its own.
CLumetraApp::CLumetraApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Lumetra"));
  setDesktopFileName(QStringLiteral("lumetra"));
  setWindowIcon(ProgramIcon());
}

CLumetraApp::~CLumetraApp() = default;

// Always returns 0, whatever the window's result; the caller hands that value on as the program's
// exit code.
int CLumetraApp::run() {
  // Passwords an older version stored in the clear are stored protected.
  CProfileFile::AppProfile().protectStoredPasswords();

  // Stored passwords are protected before the main window is built, so no dialog reads a stored
  // password still in the clear.
  m_mainDlg = std::make_unique<CLumetraDlg>();
  QStringList paths;
  const QStringList arguments = QCoreApplication::arguments();
  // Index 0 is the program itself; each later argument is made absolute against the current
  // directory, so "a.tif" started in /home/x becomes /home/x/a.tif.
  for (qsizetype index = 1; index < arguments.size(); ++index) {
    paths.append(QFileInfo(arguments[index]).absoluteFilePath());
  }
  m_mainDlg->AddPathsToList(paths);
  m_mainDlg->exec();
  // The window is destroyed here, while the application object still exists.
  m_mainDlg.reset();
  return 0;
}

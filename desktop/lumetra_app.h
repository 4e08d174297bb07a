// The application object: creates the main window, adds the files named on
// the command line (as a file manager's "Open with" passes them) and runs
// the window until it closes.
#pragma once

#include <QApplication>
#include <memory>

class CLumetraDlg;

class CLumetraApp : public QApplication {
  Q_OBJECT

 public:
  CLumetraApp(int& argc, char** argv);
  ~CLumetraApp() override;

  int run();

 private:
  std::unique_ptr<CLumetraDlg> m_mainDlg;
};

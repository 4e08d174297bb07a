// Helpers of the desktop suites: a process whose home, configuration and data
// root are temporary directories, fresh stores for each test, and answering
// the message boxes a command opens.
#pragma once

#include "tests/support/test_support.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace desktop_test {

// The process's temporary home; every location the program uses lies in it.
inline test_support::TempDir& home() {
  static test_support::TempDir directory("lumetra-desktop");
  return directory;
}

// Points HOME, the XDG directories and the data root into home() (before the
// application object exists, so that Qt sees them too).
inline void isolateEnvironment() {
  const std::filesystem::path& base = home().path();
  for (const char* sub : {"root", "config", "data", "cache", "runtime"}) {
    std::filesystem::create_directories(base / sub);
  }
  std::filesystem::permissions(base / "runtime", std::filesystem::perms::owner_all);
  setenv("HOME", base.c_str(), 1);
  setenv("LUMETRA_ROOT", (base / "root").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // SANE sees only the backends a test lists in home()/sane/dll.conf
  // (none unless a test writes one), never the machine's scanners.
  std::filesystem::create_directories(base / "sane");
  test_support::write_file((base / "sane/dll.conf").string(), "");
  setenv("SANE_CONFIG_DIR", (base / "sane").c_str(), 1);
}

// Removes both stores (and the password key) so a test starts from defaults;
// their directories stay.
inline void resetStores() {
  std::error_code ec;
  for (const char* directory : {"config/lumetra", "root"}) {
    std::filesystem::remove_all(home().path() / directory, ec);
    std::filesystem::create_directories(home().path() / directory, ec);
  }
}

// Paths of the two stores and the key file.
inline QString appProfilePath() {
  return QString::fromStdString((home().path() / "config/lumetra/Lumetra.ini").string());
}
inline QString keyFilePath() { return QString::fromStdString((home().path() / "config/lumetra/Lumetra.key").string()); }
inline QString settingsFilePath() { return QString::fromStdString((home().path() / "root/lumetra.ini").string()); }

inline QString readText(const QString& path) {
  return QString::fromStdString(test_support::read_file(path.toStdString()));
}

// Watches for modal dialogs of type Dialog while it lives and hands each one
// that shows to answer, which must close it. Create it before the command
// that opens the dialog.
template <typename Dialog>
class DialogAnswer : public QObject {
 public:
  explicit DialogAnswer(std::function<void(Dialog*)> answer) : m_answer(std::move(answer)) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<Dialog*>(widget);
        if (dialog && dialog->isVisible()) {
          ++m_count;
          m_answer(dialog);
        }
      }
    });
    m_timer.start();
  }
  int count() const { return m_count; }

 private:
  QTimer m_timer;
  std::function<void(Dialog*)> m_answer;
  int m_count = 0;
};

// Records the text of every message box that shows and closes it with OK.
class MessageBoxAnswer {
 public:
  const QStringList& texts() const { return m_texts; }

 private:
  QStringList m_texts;
  DialogAnswer<QMessageBox> m_answer{[this](QMessageBox* box) {
    m_texts.append(box->text());
    box->done(QMessageBox::Ok);
  }};
};

}  // namespace desktop_test

// main() of a desktop suite: isolates the environment, then runs the class.
#define LUMETRA_DESKTOP_TEST_MAIN(TestClass) \
  int main(int argc, char** argv) {          \
    desktop_test::isolateEnvironment();      \
    QApplication app(argc, argv);            \
    TestClass test;                          \
    return QTest::qExec(&test, argc, argv);  \
  }

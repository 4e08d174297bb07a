// Building, running and finishing one engine run.
#include "desktop/convert_with_engine.h"

#include "crypt/cryvelt.h"
#include "desktop/app_directory.h"
#include "desktop/failure_log.h"
#include "platform/cmdline.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QUrl>

namespace {

std::string quotedPath(const QString& path) { return cmdline_quote_always(QFile::encodeName(path).toStdString()); }

std::string quotedText(const QString& text) { return cmdline_quote_always(text.toStdString()); }

// Encrypts the PDF in place; the library leaves the file as it was when it
// fails, which is logged (the PDF is then not protected).
void encryptOutput(const QString& output, const EngineSettings& settings) {
  const QByteArray path = QFile::encodeName(output);
  const QByteArray owner = settings.ownerPassword.toUtf8();
  const QByteArray user = settings.userPassword.toUtf8();
  if (zorvCryvelt(path.constData(), path.constData(), settings.encryptionLevel, settings.permissions(),
                  owner.constData(), user.constData()) == 0) {
    AppendFailureLog(QStringLiteral("[Encryption failed] ") + output);
  }
}

}  // namespace

EngineEnvironment EngineEnvironment::Default() { return EngineEnvironment{ApplicationDirectory(), OpenWithDesktop}; }

std::string BuildEngineCommandLine(const QString& applicationDirectory, bool ocrAvailable, const QString& input,
                                   const QString& output, const EngineSettings& settings) {
  std::string line = quotedPath(applicationDirectory + QStringLiteral("/vorlent"));
  line += " -o " + quotedPath(output);
  if (settings.skewCorrect) line += " -s";
  if (settings.despeckle) line += " -c";
  // "default" exactly (case matters) lets the engine take each image's own.
  if (settings.dpi == QLatin1String("default")) {
    line += " -r -1";
  } else {
    line += " -r " + cmdline_quote(settings.dpi.toStdString());
  }
  const std::pair<const char*, const QString*> texts[] = {
      {" -a ", &settings.author}, {" -j ", &settings.subject}, {" -t ", &settings.title}, {" -k ", &settings.keywords}};
  for (const auto& [option, text] : texts) {
    if (!text->isEmpty()) line += option + quotedText(*text);
  }
  if (settings.ocr && ocrAvailable) line += " -x 1";
  if (!settings.useBookmarks) {
    line += " -b -1";
  } else if (settings.bookmarkType == 0) {
    line += " -b 1";
  } else if (settings.bookmarkType == 1) {
    line += " -b -3";
  }  // full names: the engine's own default
  if (settings.destinationMode == 1) line += " -p 0";
  if (settings.destinationMode == 2) line += " -p 1";
  if (!settings.blackWhiteImages) line += " -v";
  line += " " + quotedPath(input);
  return line;
}

int RunAndWait(const std::string& commandLine) {
  if (commandLine.empty()) return -1;
  return process_run(commandLine, /*wait_ms=*/-1);
}

int ConvertWithEngine(const QString& input, const QString& output, bool view, const EngineSettings& settings,
                      const EngineEnvironment& environment) {
  const std::string line = BuildEngineCommandLine(
      environment.applicationDirectory, IsOcrAvailable(environment.applicationDirectory), input, output, settings);
  const int code = RunAndWait(line);
  // A failed run may leave an older, unrelated file of that name: it is
  // neither encrypted nor opened.
  if (code != 0) return code;
  if (settings.encrypt) encryptOutput(output, settings);
  if (view && environment.openUrl) {
    UrlOpener open = environment.openUrl;
    const QUrl url = QUrl::fromLocalFile(output);
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(app, [open, url] { open(url); });
    }
  }
  return code;
}

int ConvertWithEngine(const QString& input, const QString& output, bool view) {
  return ConvertWithEngine(input, output, view, EngineSettings::Read(), EngineEnvironment::Default());
}

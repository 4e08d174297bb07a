// One conversion: the engine's command line built from the settings, the
// engine run as a hidden child, then encryption and viewing of the PDF.
#pragma once

#include "desktop/engine_settings.h"
#include "desktop/url_opener.h"

#include <QString>
#include <string>

// Where a conversion finds the engine ("vorlent") and the OCR program
// ("OCREng"), and how a finished PDF is shown.
struct EngineEnvironment {
  QString applicationDirectory;
  UrlOpener openUrl;

  // The program's own directory and the desktop's viewer.
  static EngineEnvironment Default();
};

// The engine's command line for one input and one output, its options in a
// fixed order: -o, -s, -c, -r, -a, -j, -t, -k, -x, -b, -p, -v, the input.
// Paths and texts are always quoted, so that each reaches the engine as one
// argument whatever it holds; the length is not limited.
std::string BuildEngineCommandLine(const QString& applicationDirectory, bool ocrAvailable, const QString& input,
                                   const QString& output, const EngineSettings& settings);

// Runs the command line hidden (no shell), waits without a time limit and
// returns its exit code; -1 when the line is empty, the program cannot be
// started or it ended by a signal. Blocks: call it off the window's thread.
int RunAndWait(const std::string& commandLine);

// Converts input into output with the given settings and returns the
// engine's exit code. Only after a run that ended with 0 is the PDF
// encrypted (when the settings ask for it) and, with view set, handed to the
// environment's viewer on the application's thread. Safe on any thread; it
// keeps no state between calls.
int ConvertWithEngine(const QString& input, const QString& output, bool view, const EngineSettings& settings,
                      const EngineEnvironment& environment);

// The same with the settings as stored now and the default environment.
int ConvertWithEngine(const QString& input, const QString& output, bool view);

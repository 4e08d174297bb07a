// The application's own directory and what lies in it.
#pragma once

#include <QString>

// The directory of the running program file (no trailing "/").
QString ApplicationDirectory();

// True when the OCR program "OCREng" lies in directory (the application's
// own directory by default). The captions, the About box, the settings sheet
// and the engine command line depend on it.
bool IsOcrAvailable(const QString& directory = ApplicationDirectory());

// Appending to the failure log.
#include "desktop/failure_log.h"

#include "common/text_escape.h"
#include "platform/locations.h"

#include <cstdio>

void AppendFailureLog(const QString& line) {
  const std::string text = text_escape_controls(line.toStdString()) + "\n";
  // One write in append mode, so lines of the engine and of the monitor
  // thread never interleave.
  if (FILE* log = std::fopen((data_root() + "/vorlent.log").c_str(), "a")) {
    std::fwrite(text.data(), 1, text.size(), log);
    std::fclose(log);
  }
}

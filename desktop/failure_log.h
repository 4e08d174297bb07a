// The failure log "vorlent.log" under the data root, shared with the engine.
#pragma once

#include <QString>

// Appends line and a line end; control characters are written visibly, so a
// file name can never forge a line. Failures to write are ignored.
void AppendFailureLog(const QString& line);

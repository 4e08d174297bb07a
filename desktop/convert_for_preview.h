// Conversion of a listed image into the BMP file the image view shows, by the
// outside converters beside the program: the program "_convert", then the
// library libImgDll.so. Both block until done; call them off the window's
// thread.
#pragma once

#include <QString>

// Runs "_convert" from the application's directory on source and destination
// and returns its exit code: 1 when the program is not there, -1 when it
// could not be started.
int RunConvertTool(const QString& source, const QString& destination);

// Converts source into destination, first with RunConvertTool, then with the
// library. Any old destination is removed first. Nonzero when the
// destination was written.
int ConvertForPreview(const QString& source, const QString& destination);

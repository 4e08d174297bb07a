// vorlent: the console conversion engine.
#include <tiffio.h>

#include "engine/run_engine.h"

int main(int argc, char* argv[]) {
  // The engine's own lines are its only output: a damaged TIFF is reported
  // as "[failed]", not with libtiff's diagnostics on standard error.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  return run_engine(argc, argv);
}

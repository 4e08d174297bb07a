// vorlent: the console conversion engine.
#include <tiffio.h>

#include "engine/run/run_engine.h"
#include "engine/run/run_interrupt.h"

int main(int argc, char* argv[]) {
  // First, before any file, thread or child is made: an interrupt must find
  // every one of them recorded.
  run_interrupt_start();
  // The engine's own lines are its only output: a damaged TIFF is reported
  // as "[failed]", not with libtiff's diagnostics on standard error.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  int code = run_engine(argc, argv);
  run_interrupt_stop();
  return code;
}

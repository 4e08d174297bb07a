// PDF input through Ghostscript (not connected yet).
#include "engine/ghostscript.h"

int render_pdf(const char* input_pdf, const char* output_path) {
  (void)input_pdf;
  (void)output_path;
  return -1;
}

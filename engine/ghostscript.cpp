// PDF input through Ghostscript.
#include "engine/ghostscript.h"

#include "engine/child_process.h"
#include "engine/messages.h"
#include "platform/cmdline.h"
#include "platform/locations.h"

#include <unistd.h>

std::string ghostscript_command_line(const std::string& input_pdf, const std::string& output_path) {
  std::string lib = engine_directory();
  if (lib.empty() || lib.back() != '/') lib += '/';
  lib += "lib/";
  std::string program = lib + "gs";
  if (access(program.c_str(), X_OK) != 0) program = "gs";

  // A "%" in the output name would be taken as a page-number format.
  std::string output;
  for (char c : output_path) {
    output += c;
    if (c == '%') output += '%';
  }
  // An input that looks like an option is named through its directory.
  std::string input = input_pdf;
  if (!input.empty() && input[0] == '-') input = "./" + input;

  std::string line = cmdline_quote_always(program) + " -I" + cmdline_quote_always(lib);
  line += " -q";
  line += " -dBATCH";
  line += " -dMaxBitmap=300000000";
  line += " -dNOPAUSE";
  // Text anti-aliasing is for raster devices: current Ghostscript refuses
  // -dTextAlphaBits with the PDF writer, so it is not given.
  line += " -dSAFER";
  line += " -sDEVICE=pdfwrite";
  line += " -sOutputFile=" + cmdline_quote_always(output);
  line += " " + cmdline_quote_always(input) + " -c quit";
  return line;
}

int render_pdf(const char* input_pdf, const char* output_path) {
  if (!input_pdf || !*input_pdf || !output_path || !*output_path) return -1;
  int code = run_program(ghostscript_command_line(input_pdf, output_path).c_str());
  if (code != 0) engine_message("[failed] %s\n", input_pdf);
  return code == -1 ? 1 : 0;
}

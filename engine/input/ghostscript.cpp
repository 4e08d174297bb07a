// PDF input through Ghostscript.
#include "engine/input/ghostscript.h"

#include "common/file_replace.h"
#include "engine/run/child_process.h"
#include "engine/run/messages.h"
#include "platform/cmdline.h"
#include "platform/locations.h"
#include "platform/path.h"
#include "platform/run_files.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// path against the current directory when it is relative (links are not
// resolved); "" when the current directory cannot be read.
std::string path_absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (!cwd) return std::string();
  std::string absolute = cwd.get();
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

// True when path names something that exists and is neither a regular file
// nor a directory (a device such as /dev/null, a FIFO).
bool path_is_special(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

}  // namespace

bool pdf_rewrite_wanted(int input_count, const char* last_argument) {
  return input_count == 1 && last_argument && path_has_extension(last_argument, ".pdf");
}

std::string ghostscript_command_line(const std::string& input_pdf, const std::string& output_path) {
  std::string input = path_absolute(input_pdf);
  std::string output_absolute = path_absolute(output_path);
  if (input.empty() || output_absolute.empty()) return std::string();

  std::string lib = engine_directory();
  if (lib.empty() || lib.back() != '/') lib += '/';
  lib += "lib/";
  std::string program = lib + "gs";
  if (access(program.c_str(), X_OK) != 0) program = "gs";

  // A "%" in the output name would be taken as a page-number format.
  std::string output;
  for (char c : output_absolute) {
    output += c;
    if (c == '%') output += '%';
  }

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
  line += " " + cmdline_quote_always("-f" + input) + " -c quit";
  return line;
}

int render_pdf(const char* input_pdf, const char* output_path, MessageSink* messages, int wait_ms) {
  if (!input_pdf || !*input_pdf || !output_path || !*output_path) return -1;
  std::string output = path_absolute(output_path);

  FileReplace replace;
  bool direct = false;
  if (output.empty() || !file_replace_begin(output, &replace)) {
    // A device already there (/dev/null) is written as it is: it holds no
    // file that a failed run could cut short.
    if (output.empty() || !path_is_special(output)) {
      engine_message(messages, "cannot open output file %s.\n", output_path);
      return 1;
    }
    direct = true;
  } else {
    run_file_add(replace.temp);
    file_replace_release(&replace);  // Ghostscript opens the temporary file itself
  }

  std::string written = direct ? output : replace.temp;
  bool done = run_program(ghostscript_command_line(input_pdf, written).c_str(), wait_ms) == 0;
  if (!direct) {
    if (done) {
      done = file_replace_commit(&replace);
    } else {
      file_replace_discard(&replace);
    }
    run_file_forget(written);
  }
  if (!done) engine_message(messages, "[failed] %s\n", input_pdf);
  return done ? 0 : 1;
}

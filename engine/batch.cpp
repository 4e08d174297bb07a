// Per-file batch mode.
#include "engine/batch.h"

#include "engine/child_process.h"
#include "engine/dispatch.h"
#include "engine/messages.h"
#include "platform/cmdline.h"
#include "platform/path.h"

#include <strings.h>

std::string batch_command_line(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& output_pattern, const std::string& listed_path) {
  std::string line = cmdline_quote_always(program);
  // The bound i + 1 < size leaves out the last argument, and the listed path takes its place at
  // the end. A "-o" in the last-but-one place also skips that last argument.
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (strcasecmp(arguments[i].c_str(), "-o") == 0) {
      ++i;  // the output pattern is replaced below
      continue;
    }
    line += " " + cmdline_quote(arguments[i]);
  }
  PathParts out = path_split(output_pattern);
  PathParts in = path_split(listed_path);
  line += " -o " + cmdline_quote_always(out.drive + out.dir + in.name + ".pdf");
  line += " " + cmdline_quote_always(listed_path);
  return line;
}

int batch_run(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& output_pattern, const std::string& input_argument) {
  PathParts parts = path_split(input_argument);
  std::vector<std::string> list;
  // When nothing matches, only the message is written; the loop then runs over an empty list.
  if (collect_matches((parts.drive + parts.dir).c_str(), (parts.name + parts.ext).c_str(), &list) == 0) {
    engine_message("cannot find input file(s) %s.\n", input_argument.c_str());
  }
  for (const std::string& listed : list) {
    // A child that fails or runs over the limit does not stop the batch.
    run_program(batch_command_line(program, arguments, output_pattern, listed).c_str());
  }
  // The codes from run_program are thrown away, so the result is 0 whether or not any child
  // failed.
  return 0;
}

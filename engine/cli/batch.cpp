// Per-file batch mode.
#include "engine/cli/batch.h"

#include "engine/run/child_process.h"
#include "engine/input/dispatch.h"
#include "engine/run/messages.h"
#include "engine/cli/options.h"
#include "platform/cmdline.h"
#include "platform/path.h"

#include <cstdio>
#include <cstdlib>

bool batch_mode_wanted(const std::string& output_path) {
  if (output_path.find("*.pdf") == std::string::npos) return false;
  const char* child = getenv(kBatchChildVariable);
  return !(child && *child);
}

std::string batch_output_name(const std::string& output_pattern, const std::string& listed_path,
                              std::set<std::string>* taken) {
  PathParts out = path_split(output_pattern);
  std::string stem = out.drive + out.dir + path_split(listed_path).name;
  std::string name = stem + ".pdf";
  for (int copy = 2; taken->count(name) != 0; ++copy) {
    name = stem + "(" + std::to_string(copy) + ").pdf";
  }
  taken->insert(name);
  return name;
}

std::string batch_command_line(const std::string& program, const std::vector<std::string>& option_arguments,
                               const std::string& child_output, const std::string& listed_path) {
  std::string line = cmdline_quote_always(program);

  // The options are read as the engine reads them, so that "-o" and "-l"
  // are recognised in every spelling ("-output" is -o) and a value that
  // looks like an option ("-t -o") stays a value.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(""));
  for (const std::string& argument : option_arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  OptionScanner scan;
  for (;;) {
    int first = scan.index;
    int letter = next_option(argc, argv.data(), &scan);
    if (letter == 0) break;
    if (letter == 'o' || letter == 'l') continue;
    for (int i = first; i < scan.index && i < argc; ++i) line += " " + cmdline_quote(argv[i]);
  }

  std::string input = listed_path;
  if (!input.empty() && input[0] == '-') input = "./" + input;
  line += " -o " + cmdline_quote_always(child_output);
  line += " " + cmdline_quote_always(input);
  return line;
}

int batch_run(const std::string& program, const std::vector<std::string>& option_arguments,
              const std::string& output_pattern, const std::vector<std::string>& inputs, MessageSink* messages) {
  // A child's lines go to the log the parent opened; left on standard
  // error they would show nothing the run was asked to show.
  FILE* copy_to = message_stream(messages) != stderr ? message_stream(messages) : nullptr;
  const std::vector<std::string> child_environment = {std::string(kBatchChildVariable) + "=1"};

  std::set<std::string> converted;
  std::set<std::string> outputs;
  for (const std::string& pattern : inputs) {
    PathParts parts = path_split(pattern);
    std::vector<std::string> list;
    if (collect_matches((parts.drive + parts.dir).c_str(), (parts.name + parts.ext).c_str(), &list) == 0) {
      engine_message(messages, "cannot find input file(s) %s.\n", pattern.c_str());
    }
    for (const std::string& listed : list) {
      if (!converted.insert(listed).second) continue;
      std::string child_output = batch_output_name(output_pattern, listed, &outputs);
      std::string line = batch_command_line(program, option_arguments, child_output, listed);
      if (run_waited(line.c_str(), child_environment, copy_to) != 0) {
        engine_message(messages, "[failed] %s\n", listed.c_str());
      }
    }
  }
  return 0;
}

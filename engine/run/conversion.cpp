// One conversion's own state.
#include "engine/run/conversion.h"

#include "platform/run_files.h"
#include "platform/tempfile.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

void conversion_begin(Conversion* run, const EngineOptions* options, MessageSink* messages, PdfDoc* doc) {
  run->options = options;
  run->messages = messages;
  run->doc = doc;
  run->page_counter = options->first_page_number;
  run->converter.wait_ms = options->child_wait_ms;
  run->directory.clear();
  const std::string parent = run_directory();
  if (parent.empty()) return;
  std::string name = parent + "/runXXXXXX";
  if (!mkdtemp(name.data())) return;
  run_file_add(name);
  run->directory = name;
}

void conversion_end(Conversion* run) {
  image_converter_close(&run->converter);
  if (run->directory.empty()) return;
  // The directory is private and was made by this run: all of it is the
  // run's, including what an outside program left there.
  std::error_code error;
  std::filesystem::remove_all(run->directory, error);
  run_file_forget(run->directory);
  run->directory.clear();
}

std::string conversion_temp_name(const Conversion* run, const char* extension, const char* prefix) {
  return make_temp_name(run->directory, extension, prefix);
}

SplitOptions conversion_split_options(Conversion* run) {
  SplitOptions options;
  options.normalise = run->options->bilevel_normalise;
  options.directory = run->directory;
  options.converter = &run->converter;
  return options;
}

// One conversion's own state.
#include "engine/run/conversion.h"

#include "engine/run/jobs.h"
#include "engine/run/messages.h"
#include "engine/run/page_pipeline.h"

#include "platform/run_files.h"
#include "platform/tempfile.h"

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

void conversion_begin(Conversion* run, const EngineOptions* options, MessageSink* messages, PdfDoc* doc) {
  run->options = options;
  run->messages = messages;
  run->doc = doc;
  // The counter starts at the first page number; run_engine compares it after the run to tell that
  // no page was placed.
  run->page_counter = options->first_page_number;
  run->converter.wait_ms = options->child_wait_ms;
  run->directory.clear();
  run->pages = pipeline_create(jobs_in_flight());
  const std::string parent = run_directory();
  // With no run directory the conversion still goes on, with directory left "".
  if (parent.empty()) return;
  std::string name = parent + "/runXXXXXX";
  // mkdtemp rewrites the XXXXXX in name itself, so name becomes the created path; on failure
  // directory stays "".
  if (!mkdtemp(name.data())) return;
  run_file_add(name);
  run->directory = name;
}

void conversion_pages_finish(Conversion* run) { pipeline_drain(run->pages); }

void conversion_message(Conversion* run, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = message_vformat(format, args);
  va_end(args);
  MessageSink* sink = run->messages;
  // The text is formatted now and moved into the action, so the caller's arguments need not
  // outlive this call; the sink must outlive the pipeline.
  pipeline_after(run->pages, [sink, text = std::move(text)] { engine_message(sink, "%s", text.c_str()); });
}

void conversion_end(Conversion* run) {
  // Workers first: none may still use the directory or the converter.
  pipeline_delete(run->pages);
  run->pages = nullptr;
  // Closed only after the workers are joined, since they use the converter.
  image_converter_close(&run->converter);
  if (run->directory.empty()) return;
  // The directory is private and was made by this run: all of it is the
  // run's, including what an outside program left there.
  std::error_code error;
  // The error_code form does not throw; the directory is forgotten even if removal failed.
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
  // A pointer into run: the options are good only while run is.
  options.converter = &run->converter;
  return options;
}

// The run driver.
#include "engine/run/run_engine.h"

#include "engine/cli/batch.h"
#include "engine/input/dispatch.h"
#include "engine/input/ghostscript.h"
#include "engine/run/conversion.h"
#include "engine/run/messages.h"
#include "engine/cli/options.h"
#include "engine/run/output_guard.h"
#include "engine/run/run_output.h"
#include "engine/cli/usage.h"
#include "pdfwriter/pdfwriter.h"
#include "platform/locations.h"
#include "platform/path.h"

#include <chrono>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Closes the log file whichever way the run ends.
struct MessageStreamGuard {
  MessageSink* sink;
  ~MessageStreamGuard() { message_close(sink); }
};

// Ends the conversion whichever way the run ends.
struct ConversionGuard {
  Conversion* run;
  ~ConversionGuard() { conversion_end(run); }
};


// Refuses an input argument that is the output file itself (written over,
// it would be lost). Returns false, with the message written, when one is.
bool inputs_are_not_output(int argc, char* argv[], int first_input, const OutputIdentity& output,
                           MessageSink* messages) {
  for (int i = first_input; i < argc; ++i) {
    if (output_identity_matches(output, argv[i])) {
      engine_message(messages, "cannot use %s as input: it is the output file.\n", argv[i]);
      return false;
    }
  }
  return true;
}

int conversion_run(int argc, char* argv[], int first_input, const EngineOptions& o, MessageSink* messages,
                   const OutputIdentity& output_identity) {
  auto start = std::chrono::steady_clock::now();

  PdfDoc* doc = doc_create();
  RunOutput output;
  output.path = o.output_path;
  if (!doc || !run_output_open(&output, doc, o.output_path, o.append, o.append_position)) {
    engine_message(messages, "%s", run_output_open_failure(output).c_str());
    if (doc) doc_delete(doc);
    return 1;
  }

  const struct {
    const char* key;
    const std::string& text;
  } optional_info[] = {{"Subject", o.subject}, {"Title", o.title}, {"Author", o.author}, {"Keywords", o.keywords}};
  for (const auto& entry : optional_info) {
    if (!entry.text.empty()) info_set(doc, entry.key, entry.text.c_str());
  }
  // Pages added to a file leave its Creator (the program that made the
  // document) unless -d names another.
  if (!output.appending || o.creator != EngineOptions{}.creator) info_set(doc, "Creator", o.creator.c_str());
  info_set(doc, "Producer", o.producer.c_str());

  Conversion run;
  conversion_begin(&run, &o, messages, doc);
  run.output_identity = output_identity;
  ConversionGuard conversion_guard{&run};

  // page_counter goes up by one for every page placed.
  const unsigned first_page = static_cast<unsigned>(run.page_counter);
  for (int i = first_input; i < argc; ++i) {
    std::string input = argv[i];
    struct stat info;
    if (stat(input.c_str(), &info) != 0) {
      if (input.find('*') != std::string::npos) {
        PathParts parts = path_split(input);
        convert_pattern((parts.drive + parts.dir).c_str(), (parts.name + parts.ext).c_str(), &run, o.resolution,
                        o.bookmark_mode);
        continue;
      }
      // The lines of the pages before it come first, as they would one
      // page after the other.
      conversion_pages_finish(&run);
      engine_message(messages, "%s file not exist!\n", input.c_str());
      // The run failed: an existing output is left as it was.
      run_output_drop(&output, doc);
      doc_delete(doc);
      return 1;
    }
    if (S_ISDIR(info.st_mode)) {
      convert_pattern(input.c_str(), "*.*", &run, o.resolution, o.bookmark_mode);
    } else if (path_has_extension(input, ".ver")) {
      convert_list_file(&run, o.output_path.c_str(), input.c_str(), o.resolution, o.bookmark_mode);
    } else {
      convert_input(&run, input.c_str(), o.resolution, o.bookmark_mode, nullptr);
    }
  }

  conversion_pages_finish(&run);
  if (static_cast<unsigned>(run.page_counter) == first_page) {
    // A PDF without pages is refused by readers: none is written.
    run_output_drop(&output, doc);
    doc_delete(doc);
    engine_message(messages, "no page was converted: output file %s not written.\n", o.output_path.c_str());
    return 1;
  }
  bool written = run_output_commit(&output, doc);
  doc_delete(doc);
  if (!written) {
    engine_message(messages, "cannot write output file %s.\n", o.output_path.c_str());
    return 1;
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  int ms = static_cast<int>(elapsed.count());
  engine_message(messages, "TickCount = %dms(%.2fs)\n", ms, ms * 0.001);
  return 0;
}

}  // namespace

int run_engine(int argc, char* argv[]) {
  MessageSink messages;
  MessageStreamGuard guard{&messages};
  // The forms for a person at a prompt; the desktop never uses them.
  if (argc <= 1) {
    usage_write(stderr);
    return 1;
  }
  const std::string first = argv[1] ? argv[1] : "";
  if (first == "--help" || (first == "-h" && argc == 2)) {
    usage_write(stdout);
    return 0;
  }
  if (first == "--version") {
    version_write(stdout);
    return 0;
  }

  int first_input = argc;
  EngineOptions options;
  int code = options_parse(argc, argv, &options, &messages, &first_input);
  if (code != 0) return code;

  const EngineOptions& o = options;
  if (!o.output_given) {
    usage_error(&messages, "no output file given (-o path)");
    return 1;
  }
  if (o.output_path.empty()) {
    usage_error(&messages, "the output path after -o is empty");
    return 1;
  }
  if (first_input >= argc) {
    usage_error(&messages, "no input given");
    return 1;
  }

  if (batch_mode_wanted(o.output_path)) {
    // Each child run checks its own input against its own output.
    std::string program = engine_program_path();
    if (program.empty()) program = argv[0] ? argv[0] : "vorlent";
    std::vector<std::string> option_arguments(argv + 1, argv + first_input);
    std::vector<std::string> inputs(argv + first_input, argv + argc);
    return batch_run(program, option_arguments, o.output_path, inputs, &messages);
  }

  // Checked before anything is written; inputs found in directories and
  // lists are checked by the dispatcher against the same identity.
  const OutputIdentity output_identity = output_identity_of(o.output_path);
  if (!inputs_are_not_output(argc, argv, first_input, output_identity, &messages)) return 1;

  if (pdf_rewrite_wanted(argc - first_input, argv[argc - 1])) {
    return render_pdf(argv[argc - 1], o.output_path.c_str(), &messages, o.child_wait_ms) == 0 ? 0 : 1;
  }

  return conversion_run(argc, argv, first_input, o, &messages, output_identity);
}

// The run driver.
#include "engine/run_engine.h"

#include "engine/batch.h"
#include "engine/dispatch.h"
#include "engine/ghostscript.h"
#include "engine/messages.h"
#include "engine/options.h"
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
  // Runs on every return of run_engine, including the early ones after a failed parse.
  ~MessageStreamGuard() { message_close(); }
};

// stat follows links: a link whose target is missing counts as absent, while a directory or a
// device counts as present.
bool path_exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool path_is_directory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Finishes the document. False when the writer reported a failed write or
// allocation: the file on disk is then not a complete PDF.
bool document_finish(PdfDoc* doc, const std::string& output) {
  // The writer's failure flag is read only after close, so errors in the final writes count as
  // well. doc is deleted either way, and the caller must not use it again.
  doc_close(doc);
  bool failed = doc_failed(doc) != 0;
  doc_delete(doc);
  if (failed) engine_message("cannot write output file %s.\n", output.c_str());
  return !failed;
}

int conversion_run(int argc, char* argv[], int first_input) {
  const EngineOptions& o = g_engine_options;
  // Taken before the output is opened, so the reported time covers the whole conversion.
  auto start = std::chrono::steady_clock::now();

  PdfDoc* doc = doc_create();
  int opened = -1;
  if (doc) {
    // Appending needs an existing output; with append set but no file, a new document is written.
    if (o.append && path_exists(o.output_path)) {
      opened = doc_open_append(doc, o.output_path.c_str(), o.append_position);
    } else {
      opened = doc_open_file(doc, o.output_path.c_str());
    }
  }
  // A null doc from doc_create leaves opened at -1, so it is reported like an output that cannot
  // be opened.
  if (opened == -1) {
    engine_message("cannot open output file %s.\n", o.output_path.c_str());
    if (doc) doc_delete(doc);
    return 1;
  }

  // The entries refer to the strings in g_engine_options without copying them. Empty ones are
  // skipped, but Creator and Producer are set even when empty.
  const struct {
    const char* key;
    const std::string& text;
  } optional_info[] = {{"Subject", o.subject}, {"Title", o.title}, {"Author", o.author}, {"Keywords", o.keywords}};
  for (const auto& entry : optional_info) {
    if (!entry.text.empty()) info_set(doc, entry.key, entry.text.c_str());
  }
  info_set(doc, "Creator", o.creator.c_str());
  info_set(doc, "Producer", o.producer.c_str());

  // Inputs are taken in command-line order, and all of them add pages to the same document.
  for (int i = first_input; i < argc; ++i) {
    std::string input = argv[i];
    if (!path_exists(input)) {
      // A name that does not exist but holds '*' is read as a pattern: its directory part and its
      // file-name part go to convert_pattern separately.
      if (input.find('*') != std::string::npos) {
        PathParts parts = path_split(input);
        convert_pattern((parts.drive + parts.dir).c_str(), (parts.name + parts.ext).c_str(), doc,
                        o.resolution, o.bookmark_mode);
        continue;
      }
      engine_message("%s file not exist!\n", input.c_str());
      // The pages converted so far stay in the document.
      document_finish(doc, o.output_path);
      return 1;
    }
    // A directory contributes every file it holds ("*.*"), a ".ver" file is read as a list of
    // inputs, and anything else is one input.
    if (path_is_directory(input)) {
      convert_pattern(input.c_str(), "*.*", doc, o.resolution, o.bookmark_mode);
    } else if (path_has_extension(input, ".ver")) {
      convert_list_file(doc, o.output_path.c_str(), input.c_str(), o.resolution, o.bookmark_mode);
    } else {
      convert_input(doc, input.c_str(), o.resolution, o.bookmark_mode, nullptr);
    }
  }

  if (!document_finish(doc, o.output_path)) return 1;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The same count is printed in ms and in seconds: 1234 ms gives "1234ms(1.23s)".
  int ms = static_cast<int>(elapsed.count());
  engine_message("TickCount = %dms(%.2fs)\n", ms, ms * 0.001);
  return 0;
}

}  // namespace

int run_engine(int argc, char* argv[]) {
  MessageStreamGuard guard;
  options_reset();
  int first_input = argc;
  int code = options_parse(argc, argv, &first_input);
  // Help, version and parse errors return their own code here, with nothing converted.
  if (code != 0) return code;

  const EngineOptions& o = g_engine_options;
  // Without a non-empty -o path or at least one input there is nothing to do, and the run returns
  // 1 without a message of its own.
  if (!o.output_given || o.output_path.empty() || first_input >= argc) return 1;

  // The batch is handed argv[1] up to the first input as options and the rest as inputs. If no
  // program path can be found, argv[0] is used, and "vorlent" when even that is missing.
  if (batch_mode_wanted(o.output_path)) {
    std::string program = engine_program_path();
    if (program.empty()) program = argv[0] ? argv[0] : "vorlent";
    std::vector<std::string> options(argv + 1, argv + first_input);
    std::vector<std::string> inputs(argv + first_input, argv + argc);
    return batch_run(program, options, o.output_path, inputs);
  }

  // The choice rests on the number of inputs and the last argument only; any non-zero result from
  // render_pdf becomes 1.
  if (pdf_rewrite_wanted(argc - first_input, argv[argc - 1])) {
    return render_pdf(argv[argc - 1], o.output_path.c_str()) == 0 ? 0 : 1;
  }

  return conversion_run(argc, argv, first_input);
}

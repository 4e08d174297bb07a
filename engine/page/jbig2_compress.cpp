// JBIG2 recompression through the outside compressor "kernel" in the engine's
// directory: a lossy run first, a lossless one when it reports that it failed.
#include "engine/page/jbig2_compress.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "engine/run/child_process.h"
#include "engine/page/jbig2.h"
#include "engine/page/work_dir.h"
#include "platform/cmdline.h"
#include "platform/locations.h"
#include "platform/path.h"
#include "platform/run_files.h"

namespace {

// Bytes of the compressor's output that are looked at.
constexpr size_t kCompressorOutputSize = 8192;

// What the compressor prints when it could not code the page lossily.
constexpr const char kCompressorFailure[] = "Error compressing imageError while performing postlayout";

// A regular file with something in it.
bool output_written(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// Runs the compressor once; true when its output holds the failure text.
bool compressor_run(const std::string& command_line) {
  std::string output(kCompressorOutputSize, '\0');
  run_captured(command_line.c_str(), output.data(), output.size());
  return std::strstr(output.c_str(), kCompressorFailure) != nullptr;
}

}  // namespace

std::string jbig2_compress(const std::string& path, WorkDir* work) {
  const PathParts parts = path_split(path);
  const std::string output = work_dir_file(work, parts.name + "tmp.pdf");
  const std::string result = work_dir_file(work, parts.name + ".jb2");
  if (output.empty() || result.empty()) return path;

  std::string settings;
  if (!write_enhancer_settings(settings, false, work_dir_parent(work))) {
    run_file_remove(settings);
    return path;
  }
  // An output of an earlier page must not pass for this one's.
  run_file_remove(output);
  run_file_add(output);

  const std::string command_line = cmdline_quote_always(engine_directory() + "/kernel") + " -f " +
                                   cmdline_quote_always(settings) + " -o " + cmdline_quote_always(output) + " " +
                                   cmdline_quote_always(path);
  if (compressor_run(command_line) && write_enhancer_settings(settings, true, work_dir_parent(work)))
    compressor_run(command_line);
  run_file_remove(settings);

  // Without an output of this run the page keeps its own file.
  if (!output_written(output) || std::rename(output.c_str(), result.c_str()) != 0) {
    run_file_remove(output);
    return path;
  }
  return result;
}

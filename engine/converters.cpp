// The outside image converters.
#include "engine/converters.h"

#include "engine/child_process.h"
#include "platform/cmdline.h"
#include "platform/locations.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

// Output of the converter, captured and not looked at.
constexpr size_t kConverterOutputSize = 8192;

// The converter program "_convert": beside the engine, else in the current
// directory; "" when neither has it.
std::string converter_program() {
  const std::string beside = engine_directory() + "/_convert";
  if (access(beside.c_str(), X_OK) == 0) return beside;
  char here[4096];
  if (getcwd(here, sizeof here) != nullptr) {
    std::string current = std::string(here) + "/_convert";
    if (access(current.c_str(), X_OK) == 0) return current;
  }
  return std::string();
}

}  // namespace

bool convert_with_tool(const char* source, const char* destination, const char* options) {
  if (!source || !*source || !destination || !*destination) return false;
  std::remove(destination);
  std::string line = cmdline_quote_always("pdfconvert");
  if (options && *options) line += std::string(" ") + options;
  line += " " + cmdline_quote_always(source);
  line += " " + cmdline_quote_always(destination);
  std::string output(kConverterOutputSize, '\0');
  run_captured(line.c_str(), output.data(), output.size());
  struct stat info;
  return stat(destination, &info) == 0;
}

int convert_image_file(const char* source, const char* destination) {
  if (!source || !destination) return 0;
  const std::string program = converter_program();
  if (!program.empty()) {
    std::string line = cmdline_quote_always(program) + " " + cmdline_quote_always(source) + " " +
                       cmdline_quote_always(destination);
    if (run_program(line.c_str()) == 0) return 1;
  }
  if (!*source || !*destination) return 0;
  // Loaded once and kept: the image library inside is not made to be
  // unloaded and loaded again.
  static void* library = nullptr;
  if (!library) {
    std::string library_path = engine_directory() + "/libImgDll.so";
    library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return 0;
  }
  using ConvertFn = int (*)(const char*, const char*);
  auto convert = reinterpret_cast<ConvertFn>(dlsym(library, "ImgDll_Convert"));
  int result = convert ? convert(source, destination) : 0;
  return result > 0 ? result : 0;
}

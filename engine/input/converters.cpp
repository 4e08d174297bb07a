// The outside image converters.
#include "engine/input/converters.h"

#include "engine/run/child_process.h"
#include "platform/cmdline.h"
#include "platform/locations.h"
#include "platform/process.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

// Output of the converter, captured and not looked at.
constexpr size_t kConverterOutputSize = 8192;

// The converter program "_convert": beside the engine, else on PATH; the
// current directory is not searched (a program planted there would run in
// its stead). "" when there is none.
std::string converter_program() { return process_find_program("_convert"); }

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

void image_converter_close(ImageConverter* converter) {
  std::lock_guard<std::mutex> guard(converter->library_lock);
  if (converter->library) dlclose(converter->library);
  converter->library = nullptr;
}

int convert_image_file(ImageConverter* converter, const char* source, const char* destination) {
  if (!converter) {
    ImageConverter defaults;
    defaults.wait_ms = process_wait_limit(defaults.wait_ms);
    int result = convert_image_file(&defaults, source, destination);
    image_converter_close(&defaults);
    return result;
  }
  if (!source || !destination) return 0;
  const std::string program = converter_program();
  if (!program.empty()) {
    std::string line =
        cmdline_quote_always(program) + " " + cmdline_quote_always(source) + " " + cmdline_quote_always(destination);
    if (run_program(line.c_str(), converter->wait_ms) == 0) return 1;
  }
  if (!*source || !*destination) return 0;
  // Loaded once per run and never unloaded (RTLD_NODELETE): the image
  // library inside is not made to be unloaded and loaded again.
  std::lock_guard<std::mutex> guard(converter->library_lock);
  void*& library = converter->library;
  if (!library) {
    std::string library_path = engine_directory() + "/libImgDll.so";
    library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) return 0;
  }
  using ConvertFn = int (*)(const char*, const char*);
  auto convert = reinterpret_cast<ConvertFn>(dlsym(library, "ImgDll_Convert"));
  int result = convert ? convert(source, destination) : 0;
  return result > 0 ? result : 0;
}

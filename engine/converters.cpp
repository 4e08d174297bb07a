// The outside image converters.
#include "engine/converters.h"

#include "engine/child_process.h"
#include "platform/cmdline.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

// Output of the converter, captured and not looked at.
constexpr size_t kConverterOutputSize = 8192;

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
  (void)source;
  (void)destination;
  return 0;
}

/*
 * Writes the settings file for JBIG2 compression, either to a path the caller gives or to a new
 * temporary name. The file is fixed text with only the jbig2-lossless value ("true" or "false")
 * filled in between the head and tail pieces.
 */
#include "engine/page/jbig2.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/tempfile.h"

namespace {

// The settings text around the value of jbig2-lossless: the first piece ends
// with its opening quote, the second begins with its closing quote.
constexpr const char kSettingsHead[] =
    "<?xml version = \"1.0\" encoding = \"UTF-8\"?>\r\n"
    "\t<pdfEnhancer>\r\n"
    "\t\t<target name=\"tmp\" precision=\"4\">\r\n"
    "\t\t\t<images>\r\n"
    "\t\t\t\t<mono>\r\n"
    "\t\t\t\t\t<downsample above=\"450\" to=\"300\" using=\"Subsample\" />\r\n"
    "\t\t\t\t\t<compression filter=\"JBIG2\" flate-level=\"7\" flate-prediction=\"true\" "
    "jbig2-lossless= \"";
constexpr const char kSettingsTail[] =
    "\" jpeg-quality=\"High\" rgb-to-ycbcr=\"false\" />\r\n"
    "\t\t\t\t\t<interpolate>false</interpolate>\r\n"
    "\t\t\t\t</mono>\r\n"
    "\t\t\t</images>\r\n"
    "\t\t</target>\r\n"
    "\t</pdfEnhancer>\r\n";

// Lets the unique_ptr close the file on every early return once it is open.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool write_enhancer_settings(std::string& path, bool lossless, const std::string& directory) {
  if (path.empty()) {
    // The new name is stored back in path, so the caller learns which file to use and delete.
    path = make_temp_name(directory, ".pec", "~vtp");
    if (path.empty()) return false;
  }
  FILE* raw = std::fopen(path.c_str(), "wb");
  if (!raw) return false;
  std::unique_ptr<FILE, FileCloser> file(raw);
  const char* value = lossless ? "true" : "false";
  const bool written =
      std::fputs(kSettingsHead, raw) >= 0 && std::fputs(value, raw) >= 0 && std::fputs(kSettingsTail, raw) >= 0;
  // The file is released before fclose so the closer does not close it a second time. fclose's own
  // result is checked because buffered text may fail to reach the disk only then.
  return written && std::fclose(file.release()) == 0;
}

// Input dispatch.
#include "engine/dispatch.h"

#include "engine/image_to_page.h"
#include "engine/messages.h"
#include "platform/directory.h"
#include "platform/path.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Extensions of the files that a directory listing keeps.
const char* const kImageExtensions[] = {
    ".tif", ".tiff", ".emf", ".jpg", ".jpeg", ".bmp", ".GIF", ".PCD",
    ".PCX", ".PNG",  ".PSD", ".TGA", ".PIC",  ".PNM", ".PPM", ".XBM",
};

bool extension_accepted(const std::string& name) {
  for (const char* ext : kImageExtensions) {
    if (path_has_extension(name, ext)) return true;
  }
  return false;
}

bool path_exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

}  // namespace

int convert_input(PdfDoc* doc, const char* path, int resolution, int bookmark_mode,
                  ProgressWindow* window) {
  if (!doc || !path || !*path) return -1;
  // Until multi-page files are split, each input is handed to the page
  // pipeline as it is.
  return image_to_page(doc, path, path, resolution, bookmark_mode);
}

int collect_matches(const char* directory, const char* pattern, std::vector<std::string>* list) {
  list->clear();
  std::string dir = directory ? directory : "";
  std::string prefix = dir;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  for (const DirEntry& entry : dir_list(dir, pattern ? pattern : "*.*")) {
    if (entry.is_directory || !extension_accepted(entry.name)) continue;
    list->push_back(prefix + entry.name);
  }
  std::sort(list->begin(), list->end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  return static_cast<int>(list->size());
}

void convert_pattern(const char* directory, const char* pattern, PdfDoc* doc, int resolution,
                     int bookmark_mode) {
  std::vector<std::string> list;
  collect_matches(directory, pattern, &list);
  for (const std::string& entry : list) {
    convert_input(doc, entry.c_str(), resolution, bookmark_mode, nullptr);
  }
}

void convert_list_file(PdfDoc* doc, const char* output_path, const char* list_file, int resolution,
                       int bookmark_mode) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(list_file, "r"), fclose);
  if (!file) return;
  // A line is read with a 256-byte buffer: a longer line counts as several.
  char line[256];
  while (fgets(line, sizeof line, file.get())) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] && path_exists(line)) {
      convert_input(doc, line, resolution, bookmark_mode, nullptr);
    }
  }
}

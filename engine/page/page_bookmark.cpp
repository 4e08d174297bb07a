// The bookmark of a page, by the run's bookmark mode.
#include "engine/page/page_bookmark.h"

#include "engine/run/config.h"
#include "engine/cli/options.h"
#include "pdfwriter/pdfwriter.h"
#include "platform/path.h"

#include <cstdio>
#include <string>

namespace {

constexpr size_t kTitleMax = 259;  // titles are held in 260-character buffers

std::string page_section_name(int page_number) {
  char section[32];
  snprintf(section, sizeof section, "Page %d", page_number);
  return section;
}

}  // namespace

void page_bookmark_add(PdfDoc* doc, const char* display_name, int bookmark_mode, int page_number) {
  switch (bookmark_mode) {
    case BOOKMARK_DISPLAY_NAME:
      if (display_name && *display_name) bookmark_add(doc, display_name, 0, 0);
      break;
    case BOOKMARK_NUMBERED:
      bookmark_add(doc, page_section_name(page_number).c_str(), 0, 0);
      break;
    case BOOKMARK_FROM_INI: {
      // The file keeps one title per page number; a page without one gets
      // its section name. The file is only read.
      std::string section = page_section_name(page_number);
      std::string title = config_lookup("bookmark.ini", section, "BookMark", section);
      if (title.size() > kTitleMax) title.resize(kTitleMax);
      if (!title.empty()) bookmark_add(doc, title.c_str(), 0, 0);
      break;
    }
    case BOOKMARK_FILE_NAME: {
      PathParts parts = path_split(display_name ? display_name : "");
      std::string title = parts.name + parts.ext;
      if (!title.empty()) bookmark_add(doc, title.c_str(), 0, 0);
      break;
    }
    default:
      break;
  }
}

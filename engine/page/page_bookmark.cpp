// The bookmark of a page, by the run's bookmark mode.
#include "engine/page/page_bookmark.h"

#include "engine/run/config.h"
#include "engine/cli/options.h"
#include "pdfwriter/pdfwriter.h"
#include "platform/path.h"

#include "common/profile.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

constexpr size_t kTitleMax = 259;  // titles are held in 260-character buffers

std::string page_section_name(int page_number) {
  char section[32];
  snprintf(section, sizeof section, "Page %d", page_number);
  return section;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads file again when it is not the one read last.
void title_file_refresh(BookmarkTitles::File* file) {
  struct stat info;
  const bool exists = stat(file->path.c_str(), &info) == 0;
  if (exists == file->exists &&
      (!exists || (info.st_dev == file->device && info.st_ino == file->inode && info.st_size == file->size &&
                   info.st_mtim.tv_sec == file->modified.tv_sec && info.st_mtim.tv_nsec == file->modified.tv_nsec)))
    return;
  file->exists = exists;
  file->titles.clear();
  if (!exists) return;
  file->device = info.st_dev;
  file->inode = info.st_ino;
  file->size = info.st_size;
  file->modified = info.st_mtim;
  // The first title of a section is the one a lookup finds.
  for (auto& [section, title] : profile_get_key_everywhere(file->path, "BookMark"))
    file->titles.emplace(lower(section), title);
}

// The title of section: from the first file in lookup order that has one,
// else default_value (as config_lookup gives it).
std::string title_lookup(BookmarkTitles* titles, const std::string& section, const std::string& default_value) {
  if (titles->files.empty()) {
    for (const std::string& path : config_file_paths("bookmark.ini")) {
      titles->files.emplace_back();
      titles->files.back().path = path;
    }
  }
  const std::string key = lower(section);
  for (BookmarkTitles::File& file : titles->files) {
    title_file_refresh(&file);
    auto found = file.titles.find(key);
    if (found != file.titles.end()) return found->second;
  }
  return default_value;
}

}  // namespace

void page_bookmark_add(PdfDoc* doc, const char* display_name, int bookmark_mode, int page_number,
                       BookmarkTitles* titles) {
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
      std::string title = titles ? title_lookup(titles, section, section)
                                 : config_lookup("bookmark.ini", section, "BookMark", section);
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

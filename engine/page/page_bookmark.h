// The bookmark of a page, by the run's bookmark mode.
#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

struct PdfDoc;

// The titles of "bookmark.ini" as a run last read them: each file is read
// again only when it changed (another file, size or modification time), so
// a run gets the titles a read for every page would give without reading
// the files for every page.
struct BookmarkTitles {
  struct File {
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::unordered_map<std::string, std::string> titles;  // lower-case section name -> its first title
  };
  std::vector<File> files;  // in lookup order
};

// Adds the current page's bookmark: the display name (mode 0), "Page %d"
// with the page's number page_number (1), none (2), the title kept in "bookmark.ini" (3, see
// config.h for where it is read from), or the display name without its
// directory (4). titles keeps what was read of "bookmark.ini" between pages
// (null: read for this page only).
void page_bookmark_add(PdfDoc* doc, const char* display_name, int bookmark_mode, int page_number,
                       BookmarkTitles* titles = nullptr);

// How the files of one page are named.
#include "engine/input/page_names.h"

#include "platform/path.h"

std::string page_base_name(const std::string& path) {
  PathParts parts = path_split(path);
  return parts.drive + parts.dir + parts.name + "_pg_";
}

// A page count of 0 or 1 returns the input unchanged; otherwise index 2 of "a.tif" gives
// "a.tif(page:2)".
std::string page_display_name(const std::string& input, int index, int page_count) {
  if (page_count <= 1) return input;
  return input + "(page:" + std::to_string(index) + ")";
}

// Only "_pg_0" is searched, so "scan_pg_03" gives "scan", while "scan_pg_12" holds no match and is
// returned whole.
std::string page_input_name(const std::string& page_name) {
  size_t cut = page_name.find("_pg_0");
  return cut == std::string::npos ? page_name : page_name.substr(0, cut);
}

// The extension of path is dropped before the input name is cut.
std::string page_marker_name(const std::string& path) {
  PathParts parts = path_split(path);
  return parts.drive + parts.dir + page_input_name(parts.name) + ".bk0";
}

// Path splitting and joining.
#include "platform/path.h"

#include <strings.h>

PathParts path_split(const std::string& path) {
  PathParts parts;
  size_t slash = path.rfind('/');
  // With no "/" the whole path is the name part and dir stays empty; for "a/b.tar.gz" dir is "a/",
  // name "b.tar" and ext ".gz".
  size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  parts.dir = path.substr(0, name_start);
  std::string rest = path.substr(name_start);
  // The dot is looked for only after the last "/", so "x.d/file" has no extension, while ".bashrc"
  // gives an empty name and ext ".bashrc".
  size_t dot = rest.rfind('.');
  if (dot == std::string::npos) {
    parts.name = rest;
  } else {
    parts.name = rest.substr(0, dot);
    parts.ext = rest.substr(dot);
  }
  return parts;
}

std::string path_make(const PathParts& parts) {
  std::string path = parts.drive + parts.dir;
  if (!parts.dir.empty() && parts.dir.back() != '/') path += '/';
  path += parts.name;
  if (!parts.ext.empty() && parts.ext[0] != '.') path += '.';
  path += parts.ext;
  return path;
}

bool path_has_extension(const std::string& path, const char* extension) {
  std::string ext = path_split(path).ext;
  return strcasecmp(ext.c_str(), extension) == 0;
}

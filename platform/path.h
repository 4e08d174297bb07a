// Splitting and joining paths. "/" separates directories; there is no drive.
#pragma once

#include <string>

// The parts of a path: drive (always empty here), directory with its trailing
// "/", name, and extension with its leading ".".
struct PathParts {
  std::string drive;
  std::string dir;
  std::string name;
  std::string ext;
};

// Splits like the classic path splitter: the directory is everything up to and
// including the last "/"; the extension starts at the last "." of the rest.
PathParts path_split(const std::string& path);

// Joins the parts again: drive + dir (+ "/" if dir is not empty and lacks
// one) + name + ext (+ "." first if ext is not empty and lacks one).
std::string path_make(const PathParts& parts);

// True when the path's extension (as path_split gives it) equals extension,
// compared without regard to case; extension includes its ".".
bool path_has_extension(const std::string& path, const char* extension);

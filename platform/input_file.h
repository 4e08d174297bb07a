// Reading files that come from outside the run (inputs, list files, files
// left beside them): only regular files are opened, and never in a way that
// blocks, so a FIFO or a device in their place cannot stop the run; lines are
// read whole up to a limit, never cut into pieces.
#pragma once

#include <cstdio>
#include <string>

// True when path names a regular file (symbolic links followed).
bool regular_file_exists(const std::string& path);

// Opens path for reading when it is a regular file. Anything else (missing,
// a directory, FIFO, socket or device) is refused before it is read, and
// the open itself never waits. Returns a close-on-exec descriptor, or -1.
int regular_file_open(const std::string& path);

// The same as a stdio stream for binary reading; null when refused.
FILE* regular_file_fopen(const std::string& path);

// Reads the next line of file (up to and without its line feed). At most
// limit bytes of it are kept in *line; a longer line is consumed whole and
// *too_long set. False at the end of the file.
bool line_read(FILE* file, size_t limit, std::string* line, bool* too_long);

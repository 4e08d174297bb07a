// Input dispatch: turns each input of the run (a file, a directory with a
// pattern, a ".ver" list file) into pages of the document.
#pragma once

#include <string>
#include <vector>

struct Conversion;
struct ProgressWindow;  // a watching progress display, or null

// Converts one input file into the pages of the run's document: a TIFF page by page (split into page files), a
// DCX or GIF file through the outside converter, anything else as it is.
// The pages go through the run's pipeline (conversion.h): they may still be
// in flight when this returns, and every message keeps its place among
// theirs.
// Only a regular file is read (a FIFO or device is reported, never opened
// in a way that waits). Returns 0 when the input was dealt with, 1 when it
// could not be read ("[failed] %s\n" written), -1 without document or path.
// A page of a multi-page TIFF that cannot be read, or whose page file can be
// made nowhere, is reported "[failed] NAME(page:N)"; the other pages go on.
int convert_input(Conversion* run, const char* path, int resolution, int bookmark_mode, ProgressWindow* window);

// Converts every listed image file of directory matching pattern, in sorted
// order (subdirectories are not entered).
void convert_pattern(const char* directory, const char* pattern, Conversion* run, int resolution, int bookmark_mode);

// Fills list with the image files of directory that match pattern (files with
// an accepted image extension only, no subdirectories), each as directory,
// "/" and name, sorted without regard to case. An empty directory means the
// current one (names then stand alone). Returns the number of entries.
int collect_matches(const char* directory, const char* pattern, std::vector<std::string>* list);

// Converts the inputs named in a list file, one path per line, each line
// read whole; a line too long to be a path (PATH_MAX) or holding a NUL byte
// is reported with "[failed] " and its start. A list file that exists but
// is no regular file is reported and not read. A watching progress display
// is told about each line before it is converted (1931 with the line and
// output_path, 1927 with the percentage done, 1932 with 100) and about the
// end (2025).
void convert_list_file(Conversion* run, const char* output_path, const char* list_file, int resolution,
                       int bookmark_mode);

// Input dispatch: turns each input of the run (a file, a directory with a
// pattern, a ".ver" list file) into pages of the document.
#pragma once

#include <string>
#include <vector>

struct PdfDoc;
struct ProgressWindow;  // a watching progress display, or null

// Converts one input file. Returns 0 when the input was dealt with, 1 when it
// could not be read ("[failed] %s\n" written), -1 without document or path.
int convert_input(PdfDoc* doc, const char* path, int resolution, int bookmark_mode,
                  ProgressWindow* window);

// Converts every listed image file of directory matching pattern, in sorted
// order (subdirectories are not entered).
void convert_pattern(const char* directory, const char* pattern, PdfDoc* doc, int resolution,
                     int bookmark_mode);

// Fills list with the image files of directory that match pattern (files with
// an accepted image extension only, no subdirectories), each as directory,
// "/" and name, sorted without regard to case. An empty directory means the
// current one (names then stand alone). Returns the number of entries.
int collect_matches(const char* directory, const char* pattern, std::vector<std::string>* list);

// Converts the inputs named in a list file, one path per line.
void convert_list_file(PdfDoc* doc, const char* output_path, const char* list_file, int resolution,
                       int bookmark_mode);

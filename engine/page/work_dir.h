// The working directory of one page: a fresh directory inside the run's
// private directory, made on first use, where the files made for the page
// (OCR words and what the OCR program leaves, replacement copies, JBIG2
// settings, output and result) are kept apart from the user's files and
// from other pages. Every file named in it is recorded as this run's, so it
// goes when the page is done, or when the run is interrupted.
#pragma once

#include <string>
#include <vector>

struct WorkDir {
  std::string parent;              // where it is made: the run's private directory ("" the process's)
  std::string path;                // "" until made
  std::vector<std::string> files;  // the names recorded in it, in order
};

// Where the directory is made: its parent, or the process's run directory
// when it has none.
std::string work_dir_parent(const WorkDir* work);

// The path of the directory, made on the first call; "" when it cannot be
// made.
std::string work_dir_path(WorkDir* work);

// The path of name inside the directory (made on first use), recorded as a
// file of this run: the directory is new and private, so whatever appears
// under that name was made by this run or the programs it started. "" when
// the directory cannot be made.
std::string work_dir_file(WorkDir* work, const std::string& name);

// Removes the files recorded in the directory, then the directory itself.
void work_dir_remove(WorkDir* work);

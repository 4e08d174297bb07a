// Replacing a file whole: the new content goes to a temporary file in the
// same directory, which is renamed over the target only when it is complete.
// A failure, a full disk or a kill never leaves a half-written target, and
// two writers of one target leave one complete file.
#pragma once

#include <string>

struct FileReplace {
  std::string target;  // the file that is replaced (a symbolic link's target)
  std::string temp;    // the temporary file being written
  int fd = -1;         // open on temp, for writing
  unsigned mode = 0;   // permission bits the result gets
  bool replaces = false;  // an existing file is replaced (not a new one made)
};

// Starts replacing path. When path is a symbolic link, the file it points to
// is replaced and the link stays; an existing file keeps its permission bits,
// a new one gets 0666 less the umask. Fails (false, errno set) when path names
// something other than a regular file or the temporary file cannot be made.
bool file_replace_begin(const std::string& path, FileReplace* replace);

// Closes the descriptor and keeps the temporary file, so that another
// program can write the temp path; finish with file_replace_commit or
// file_replace_discard as usual.
void file_replace_release(FileReplace* replace);

// Gives the temporary file the mode, flushes it to disk when it replaces an
// existing file, and renames it over the target. The descriptor is closed here (after file_replace_release the
// temporary file is opened again for this). On failure the temporary file is
// removed and the target is left as it was.
bool file_replace_commit(FileReplace* replace);

// Closes and removes the temporary file; the target is left as it was.
void file_replace_discard(FileReplace* replace);

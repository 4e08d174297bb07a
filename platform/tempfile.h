// Temporary files and directories. Names are never probed for: every file is
// created exclusively by the system (mkstemps), so no other user can slip a
// file or link in under a predictable name.
#pragma once

#include <string>

// The directory for temporary files: $TMPDIR, then $TMP (the first that names
// an existing directory), else "/tmp". No trailing "/".
std::string temp_directory();

// Creates a new empty file prefix + (six random characters) + suffix in
// temp_directory(), readable and writable by the owner only. Returns its
// descriptor (the caller closes it) and stores its path, or -1.
int temp_file_open(const std::string& prefix, const std::string& suffix, std::string* path);

// Same, with the file closed: returns its path, or "" on failure.
std::string temp_file_create(const std::string& prefix, const std::string& suffix);

// Creates a new empty file prefix + (six random characters) + extension in
// directory (in temp_directory() when directory is "" or the file cannot be
// made there), exclusively, and records it as made by this run
// (run_file_add), so that run_file_remove deletes it. Returns its path, or
// "" on failure.
std::string make_temp_name(const std::string& directory, const char* extension, const char* prefix = "pdf");

// A private directory for this run (mode 0700), made on the first call inside
// temp_directory() and removed with everything in it when the process exits.
// Returns "" when it cannot be made. No trailing "/". Thread-safe.
std::string run_directory();

// Removes the run's private directory with everything in it now (only in the
// process that made it); the process is ending, so a later run_directory()
// in it returns "" rather than make a new one behind the clean-up's back.
// Thread-safe: the interrupt clean-up calls it from its own thread.
void run_directory_remove();

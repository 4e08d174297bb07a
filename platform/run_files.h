// The files this process created and may therefore delete. Clean-up code
// (after each input, at the end of a run, on an interrupting signal) deletes
// only files recorded here, so a user's file that happens to carry a working
// name is never removed.
//
// The record is process-wide on purpose: a signal may end the run at any
// moment and its clean-up must find every file, whichever conversion made
// it. All calls are thread-safe.
#pragma once

#include <string>

// Records path as made by this run. Call it before creating the file (the
// creation must be exclusive, O_EXCL or mkstemp) or right after.
void run_file_add(const std::string& path);

// Creates path exclusively (open with flags | O_CREAT | O_EXCL and mode)
// and records it, in one step: a clean-up never sees the file made but not
// recorded. Returns the descriptor, or -1 (errno set; ECANCELED once the
// record is closed, see run_files_close).
int run_file_create(const std::string& path, int flags, int mode);

// Forgets path without touching it: it is no longer this run's to delete
// (renamed into place, or kept for the user).
void run_file_forget(const std::string& path);

// True when path is recorded.
bool run_file_owned(const std::string& path);

// Removes path when, and only when, it is recorded, and forgets it. Returns
// true when the file was recorded (whether or not it still existed).
bool run_file_remove(const std::string& path);

// Removes every recorded file (longest paths first, so files go before the
// directories that hold them) and forgets them.
void run_files_remove_all();

// Removes every recorded file like run_files_remove_all and closes the
// record for good, for a process that is about to end: a file recorded
// later (made by a thread that was still running) is removed at once.
void run_files_close();

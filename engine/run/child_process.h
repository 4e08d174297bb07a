// Outside programs started by the engine: the only ways in which it runs
// them (the engine itself in batch mode, the OCR program, the converters, the
// JBIG2 compressor and Ghostscript). Callable from several threads at once:
// with pages in flight each worker runs its own children.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Longest command line run_program takes, terminator included.
constexpr size_t kCommandLineMax = 2048;

// Starts command_line hidden and waits for it up to wait_ms (the child wait
// limit of the run settings). A last character "&" starts the child without waiting for
// it (result 0); a last character "|" has no effect; either is removed first.
// Returns the child's exit code; 259 when it ran over the limit and was
// ended; -1 when the command is missing or too long, the program cannot be
// started, or its exit code cannot be read (ended by a signal).
// environment: "NAME=value" entries added to the engine's own for the
// child.
int run_program(const char* command_line, int wait_ms, const std::vector<std::string>& environment = {});

// Starts command_line hidden with its standard output and error captured and
// waits for it without a time limit; output receives the text of the most
// recent read (see process_capture). Returns nonzero when the child was run,
// 0 when it could not be started.
int run_captured(const char* command_line, char* output, size_t size);

// Closes the windows the OCR program may leave open. There are none here.
void close_ocr_windows();

// The diagnostic trace: receives a message and discards it.
void trace(const char* message);

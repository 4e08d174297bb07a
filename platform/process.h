// Starting outside programs. A command line is one string, split into the
// program and its arguments by the rules of platform/cmdline.h and started
// directly (never through a shell), with its standard input, output and error
// on /dev/null. A bare program name is looked for in the engine's directory
// first, then on PATH.
#pragma once

#include <string>

// Result of a child still running at its wait limit (it has been ended).
constexpr int kProcessStillActive = 259;

// Starts command_line and waits for it at most wait_ms milliseconds (no limit
// when negative). Returns the child's exit code; kProcessStillActive when it
// ran over the limit and was ended (SIGTERM, then SIGKILL after a short
// grace); -1 when it could not be started or was ended by a signal.
int process_run(const std::string& command_line, int wait_ms);

// The wait limit for children: default_ms, unless the environment variable
// LUMETRA_CHILD_WAIT_MS (read once, for tests) holds a positive number.
int process_wait_limit(int default_ms);

// The file that would be started for program: a name with a "/" as it is;
// a bare name from the engine's directory, else from PATH. "" when none.
std::string process_find_program(const std::string& program);

// Starting outside programs. A command line is one string, split into the
// program and its arguments by the rules of platform/cmdline.h and started
// directly (never through a shell), with its standard input, output and error
// on /dev/null. A bare program name is looked for in the engine's directory
// first, then on PATH.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Result of a child still running at its wait limit (it has been ended).
constexpr int kProcessStillActive = 259;

// Starts command_line and waits for it at most wait_ms milliseconds (no limit
// when negative), with the entries of environment ("NAME=value") added to
// this process's environment. Returns the child's exit code;
// kProcessStillActive when it ran over the limit and was ended (SIGTERM,
// then SIGKILL after a short grace); -1 when it could not be started or was
// ended by a signal.
int process_run(const std::string& command_line, int wait_ms, const std::vector<std::string>& environment = {});

// Starts command_line and does not wait for it (it runs on by itself; it is
// reaped when a later child is started). Returns 0 when it was started, -1
// when it could not be.
int process_start(const std::string& command_line);

// Starts command_line with its standard output and error sent through a pipe
// and reads that output until the child has ended, without a time limit: the
// pipe is polled every 100 ms. buffer (size bytes) holds the text of the most
// recent read, terminated, at most size - 1 bytes, with every backspace
// turned into a blank and the text cut at "Press any key to continue . . .".
// exit_code (may be null) receives the child's exit code, -1 when it was
// ended by a signal. Returns false when the pipe or the child could not be
// made.
bool process_capture(const std::string& command_line, char* buffer, size_t size, int* exit_code);

// Receives each piece of a child's output as it arrives.
using ProcessOutputSink = void (*)(const char* data, size_t length, void* context);

// Starts command_line with the entries of environment ("NAME=value") added
// to this process's environment (replacing an entry of the same name), and
// waits for it without a time limit. Its standard output and error are
// handed to sink piece by piece as they arrive, in order; without a sink they
// go to /dev/null. Returns the child's exit code; -1 when it could not be
// started or was ended by a signal.
int process_run_streamed(const std::string& command_line, const std::vector<std::string>& environment,
                         ProcessOutputSink sink, void* context);

// A child started by process_launch and not yet waited for.
struct ProcessLaunch {
  int pid = -1;        // its process id; -1 when none is running
  int output_fd = -1;  // read end of its output pipe, or -1 when not captured
};

// Starts command_line like process_run_streamed, but does not wait for it:
// the caller must end it with process_finish. With capture_output its
// standard output and error go into one pipe that process_finish reads;
// otherwise to /dev/null. Several children may be launched at once, from
// several threads. Returns false when the pipe or the child could not be
// made (child is then left empty).
bool process_launch(const std::string& command_line, const std::vector<std::string>& environment,
                    bool capture_output, ProcessLaunch* child);

// Reads a launched child's output until it has ended, handing each piece to
// sink (may be null: the output is read and dropped), and waits for it,
// without a time limit. Returns its exit code; -1 when it was ended by a
// signal or child holds none. child is left empty.
int process_finish(ProcessLaunch* child, ProcessOutputSink sink, void* context);

// The wait limit for children: default_ms, unless the environment variable
// LUMETRA_CHILD_WAIT_MS (read once, for tests) holds a positive number.
int process_wait_limit(int default_ms);

// The file that would be started for program: a name with a "/" as it is;
// a bare name from the engine's directory, else from PATH. "" when none.
std::string process_find_program(const std::string& program);

// The engine's message stream: standard error, or the file named by -l.
// Every progress and error line of a run goes through engine_message to the
// run's own sink, so that two runs in one process keep their lines apart.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// Where a run's lines go: its -l file, or standard error; or, for a page
// prepared ahead of its turn, a buffer that holds its lines until the page
// is placed.
struct MessageSink {
  FILE* log = nullptr;          // the -l file, or null for standard error
  std::string* held = nullptr;  // when set, lines are kept here (escaped), not written
};

// Writes one formatted message to the sink's stream (standard error for a
// null sink) and flushes it, so that the lines are there even if the run is
// ended from outside. A message is one line: control characters before its
// final line feed (from a file name, say) are written as escapes ("\n",
// "\t", "\xHH"; see text_escape.h).
void engine_message(MessageSink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The text of a printf format with its arguments.
std::string message_vformat(const char* format, va_list args);

// Writes lines held by another sink (already escaped, as engine_message
// keeps them) to the sink's stream, or adds them to its own held lines.
void message_release(MessageSink* sink, const std::string& lines);

// Makes a new file at path (created anew) the sink's stream; when it cannot
// be created, standard error becomes the stream. A log file opened before is
// closed.
void message_open_log(MessageSink* sink, const char* path);

// Closes the log file, if any; standard error is the stream again.
void message_close(MessageSink* sink);

// The sink's current stream.
FILE* message_stream(const MessageSink* sink);

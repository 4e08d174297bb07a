// The engine's message stream: standard error, or the file named by -l.
// Every progress and error line of the engine goes through engine_message.
#pragma once

#include <cstdio>

// Writes one formatted message to the message stream and flushes it, so that
// the lines are there even if the run is ended from outside. A message is
// one line: control characters before its final line feed (from a file name,
// say) are written as escapes ("\n", "\t", "\xHH"; see text_escape.h).
void engine_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes a new file at path (created anew) the message stream; when it cannot
// be created, standard error becomes the message stream. A log file opened
// before is closed.
void message_open_log(const char* path);

// Closes the log file, if any; standard error is the message stream again.
void message_close();

// The current message stream.
FILE* message_stream();

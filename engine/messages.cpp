// The engine's message stream.
#include "engine/messages.h"

#include <cstdarg>

namespace {

FILE* g_log = nullptr;  // the -l file, or null for standard error

}  // namespace

FILE* message_stream() {
  return g_log ? g_log : stderr;
}

void engine_message(const char* format, ...) {
  FILE* stream = message_stream();
  va_list args;
  va_start(args, format);
  vfprintf(stream, format, args);
  va_end(args);
  fflush(stream);
}

void message_open_log(const char* path) {
  message_close();
  if (path && *path) g_log = fopen(path, "w");
}

void message_close() {
  if (g_log) fclose(g_log);
  g_log = nullptr;
}

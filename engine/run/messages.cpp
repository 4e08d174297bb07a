// The engine's message stream.
#include "engine/run/messages.h"

#include "common/text_escape.h"

#include <cstdarg>
#include <string>
#include <string_view>

FILE* message_stream(const MessageSink* sink) { return sink && sink->log ? sink->log : stderr; }

std::string message_vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  }
  return text;
}

void engine_message(MessageSink* sink, const char* format, ...) {
  // Formatted first, so that control characters in the arguments (a file
  // name may hold a line feed) are shown escaped: every message stays one
  // line and a name cannot forge an "[OK]" or "[failed]" line.
  va_list args;
  va_start(args, format);
  const std::string text = message_vformat(format, args);
  va_end(args);

  std::string_view body = text;
  const bool line_end = !body.empty() && body.back() == '\n';
  if (line_end) body.remove_suffix(1);
  std::string shown = text_escape_controls(body);
  if (line_end) shown.push_back('\n');

  message_release(sink, shown);
}

void message_release(MessageSink* sink, const std::string& lines) {
  if (lines.empty()) return;
  if (sink && sink->held) {
    sink->held->append(lines);
    return;
  }
  FILE* stream = message_stream(sink);
  fwrite(lines.data(), 1, lines.size(), stream);
  fflush(stream);
}

void message_open_log(MessageSink* sink, const char* path) {
  message_close(sink);
  if (path && *path) sink->log = fopen(path, "w");
}

void message_close(MessageSink* sink) {
  if (sink->log) fclose(sink->log);
  sink->log = nullptr;
}

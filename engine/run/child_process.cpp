// Outside programs started by the engine.
#include "engine/run/child_process.h"

#include "engine/run/run_interrupt.h"
#include "platform/process.h"

#include <cstring>
#include <string>

int run_program(const char* command_line, int wait_ms, const std::vector<std::string>& environment) {
  if (!command_line || !*command_line) return -1;
  // A command line that does not fit is refused rather than cut, which could
  // run something else.
  size_t length = strnlen(command_line, kCommandLineMax);
  if (length >= kCommandLineMax) return -1;
  std::string line(command_line, length);
  bool detached = false;
  if (line.back() == '&') {
    detached = true;
    line.pop_back();
  } else if (line.back() == '|') {
    line.pop_back();
  }
  run_interrupt_pass();
  if (detached) return process_start(line) == 0 ? 0 : -1;

  int code = process_run(line, wait_ms, environment);
  close_ocr_windows();
  return code;
}

int run_captured(const char* command_line, char* output, size_t size) {
  if (!command_line || !*command_line) return 0;
  trace(command_line);
  run_interrupt_pass();
  return process_capture(command_line, output, size, nullptr) ? 1 : 0;
}

void close_ocr_windows() {}

void trace(const char* message) { (void)message; }

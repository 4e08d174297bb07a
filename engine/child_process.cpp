// Outside programs started by the engine.
#include "engine/child_process.h"

#include "engine/options.h"
#include "platform/process.h"

int run_program(const char* command_line) {
  if (!command_line || !*command_line) return -1;
  return process_run(command_line, g_engine_options.child_wait_ms);
}

// Outside programs started by the engine.
#pragma once

// Starts command_line hidden and waits for it up to the child wait limit of
// the run settings. Returns the child's exit code, 259 when it ran over the
// limit and was ended, -1 when it could not be started or was killed.
int run_program(const char* command_line);

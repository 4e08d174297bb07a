// The engine's entry point: reads the command line into the run settings,
// chooses the way of working (per-file batch, PDF rewrite, conversion) and
// returns the exit code (0 done, 1 unusable command line, output that cannot
// be opened or written, or a missing input).
#pragma once

int run_engine(int argc, char* argv[]);

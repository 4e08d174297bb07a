// The engine's entry point: reads the command line into the run settings,
// chooses the way of working (per-file batch, PDF rewrite, conversion) and
// returns the exit code: 0 done; 1 for an unusable command line, an output
// that cannot be opened or written, an input that is the output itself, a
// missing input, or a conversion that placed no page (a failed conversion
// leaves an existing output as it was). With no arguments, -h alone or
// --help it writes the usage summary, with --version the product line.
//
// Everything a call changes is its own (settings, message stream, document,
// private directory, page numbers), so calls may follow each other or run
// on several threads at once in one process. What is process-wide by nature
// is set up once by main: the interrupt handling and libtiff's handlers.
#pragma once

int run_engine(int argc, char* argv[]);

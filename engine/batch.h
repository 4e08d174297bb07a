// Per-file batch mode: the output name holds "*.pdf", and the engine starts
// itself once per matching input file, each child writing one PDF named
// after its input.
#pragma once

#include <string>
#include <vector>

// The command line of one child: the program path in double quotes; every
// argument of arguments (the command line without the program name) except
// the last, leaving out each "-o" (without regard to case) and the argument
// after it, each quoted as needed; then -o with the directory of
// output_pattern joined with the listed file's name and ".pdf"; then the
// listed file's path. Paths are in double quotes.
std::string batch_command_line(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& output_pattern, const std::string& listed_path);

// Runs the batch for the input pattern input_argument. Always returns 0.
int batch_run(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& output_pattern, const std::string& input_argument);

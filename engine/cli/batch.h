// Per-file batch mode: the output name holds "*.pdf", and the engine starts
// itself once per matching input file, each child writing one PDF named
// after its input.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

// The environment entry a batch parent sets for its children, and only for
// them. A child takes its output name as a concrete file name and never
// starts a batch of its own: an input named "scan*.jpg" gives the output
// "scan*.pdf", which holds "*.pdf" again.
constexpr const char* kBatchChildVariable = "LUMETRA_BATCH_CHILD";

// True when output_path asks for per-file batch mode: it holds "*.pdf"
// (exact, case-sensitive) and this process is not a batch child.
bool batch_mode_wanted(const std::string& output_path);

// The PDF the child for listed_path writes: the directory of output_pattern
// joined with the listed file's name and ".pdf". When an earlier child of the
// same batch got that name already (x.jpg, then x.tif), the later one gets
// the first of "x(2).pdf", "x(3).pdf", ... not given out yet, so that no
// child overwrites another's PDF. taken holds the names given out so far; the
// result is added to it.
std::string batch_output_name(const std::string& output_pattern, const std::string& listed_path,
                              std::set<std::string>* taken);

// The command line of one child: the program path in double quotes; the
// options of option_arguments (the arguments before the first input), each
// as written and quoted as needed, except -o and -l with their values (the
// parent collects the children's lines into its own log); then -o with
// child_output; then the listed file's path, with "./" before it when it
// begins with "-" so that it is never read as an option. Paths are in double
// quotes.
std::string batch_command_line(const std::string& program, const std::vector<std::string>& option_arguments,
                               const std::string& child_output, const std::string& listed_path);

// How many jobs each child of a batch may use (its VORLENT_JOBS) when the
// batch runs up to jobs children at once and has children to run: an equal
// share of jobs among those that run at once, at least 1.
int batch_jobs_per_child(int jobs, size_t children);

// Runs the batch. Every input argument is a pattern, expanded in turn into
// its matching image files (sorted without regard to case); one that matches
// nothing is reported with "cannot find input file(s) %s.\n". One child runs
// per listed file (a file listed by two patterns runs once), started with
// kBatchChildVariable set and waited for without a time limit; the output
// names are all given out first, in input order. Up to jobs_in_flight()
// children run at once. A child that cannot be started or ends with a
// nonzero code is reported with "[failed] %s\n" and the listed path; the
// batch goes on. When the message stream is a log file, each child's lines
// are copied into it, whole and in input order (the lines of a child that
// runs ahead of an earlier one are held until that one has ended);
// otherwise they are discarded. The run's own lines keep the same order, so
// the log does not depend on the number of children at once. Returns 0,
// failed children or not: each failure has its own line, as in a
// conversion run.
struct MessageSink;

int batch_run(const std::string& program, const std::vector<std::string>& option_arguments,
              const std::string& output_pattern, const std::vector<std::string>& inputs, MessageSink* messages);

// Per-file batch mode.
#include "engine/cli/batch.h"

#include "engine/cli/options.h"
#include "engine/input/dispatch.h"
#include "engine/run/child_process.h"
#include "engine/run/jobs.h"
#include "engine/run/messages.h"
#include "engine/run/run_interrupt.h"
#include "platform/cmdline.h"
#include "platform/path.h"
#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

bool batch_mode_wanted(const std::string& output_path) {
  if (output_path.find("*.pdf") == std::string::npos) return false;
  const char* child = getenv(kBatchChildVariable);
  return !(child && *child);
}

std::string batch_output_name(const std::string& output_pattern, const std::string& listed_path,
                              std::set<std::string>* taken) {
  PathParts out = path_split(output_pattern);
  std::string stem = out.drive + out.dir + path_split(listed_path).name;
  std::string name = stem + ".pdf";
  for (int copy = 2; taken->count(name) != 0; ++copy) {
    name = stem + "(" + std::to_string(copy) + ").pdf";
  }
  taken->insert(name);
  return name;
}

std::string batch_command_line(const std::string& program, const std::vector<std::string>& option_arguments,
                               const std::string& child_output, const std::string& listed_path) {
  std::string line = cmdline_quote_always(program);

  // The options are read as the engine reads them, so that "-o" and "-l"
  // are recognised in every spelling ("-output" is -o) and a value that
  // looks like an option ("-t -o") stays a value.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(""));
  for (const std::string& argument : option_arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  OptionScanner scan;
  for (;;) {
    int first = scan.index;
    int letter = next_option(argc, argv.data(), &scan);
    if (letter == 0) break;
    if (letter == 'o' || letter == 'l') continue;
    for (int i = first; i < scan.index && i < argc; ++i) line += " " + cmdline_quote(argv[i]);
  }

  std::string input = listed_path;
  if (!input.empty() && input[0] == '-') input = "./" + input;
  line += " -o " + cmdline_quote_always(child_output);
  line += " " + cmdline_quote_always(input);
  return line;
}

namespace {

// One step of a batch, in input order: a child to run, or a pattern that
// matched nothing.
struct BatchEntry {
  std::string missing_pattern;  // not empty: report "cannot find input file(s)"
  std::string listed;           // the listed file the child converts
  std::string command_line;
};

// What the children of a batch hand back, shared between the threads that
// wait for them and the one that writes the run's lines.
struct BatchRun {
  std::mutex lock;
  std::condition_variable changed;
  FILE* copy_to = nullptr;  // the log the children's lines go to, or null
  size_t head = 0;          // the entry whose lines go straight to copy_to
  std::vector<std::string> held;  // per entry: lines that came before it was the head
  std::vector<char> done;         // per entry: its child has ended
  std::vector<int> codes;         // per entry: its child's exit code
};

struct ChildOutput {
  BatchRun* run;
  size_t index;
};

// A child's output: written as it comes while the child is the earliest
// entry not finished, held until then otherwise. So the lines of each child
// stay whole and together, and the log reads as if the children had run one
// after the other.
void child_output_take(const char* data, size_t length, void* context) {
  ChildOutput* output = static_cast<ChildOutput*>(context);
  BatchRun* run = output->run;
  std::lock_guard<std::mutex> hold(run->lock);
  if (output->index == run->head) {
    fwrite(data, 1, length, run->copy_to);
    fflush(run->copy_to);
  } else {
    run->held[output->index].append(data, length);
  }
}

// Runs the children of entries from next on, one after another, until none
// is left; several of these run at once.
void children_run(const std::vector<BatchEntry>& entries, const std::vector<std::string>& environment,
                  std::atomic<size_t>* next, BatchRun* run) {
  for (;;) {
    size_t index = next->fetch_add(1);
    if (index >= entries.size()) return;
    const BatchEntry& entry = entries[index];
    if (!entry.missing_pattern.empty()) continue;
    ProcessLaunch child;
    bool started = false;
    {
      // An interrupt ends the children it finds; one started while it runs
      // would be missed and outlive the run.
      RunInterruptHold hold;
      trace(entry.command_line.c_str());
      started = process_launch(entry.command_line, environment, run->copy_to != nullptr, &child);
    }
    ChildOutput output{run, index};
    int code = started ? process_finish(&child, run->copy_to ? child_output_take : nullptr, &output) : -1;
    std::lock_guard<std::mutex> hold(run->lock);
    run->codes[index] = code;
    run->done[index] = 1;
    run->changed.notify_all();
  }
}

// The entries of the batch: every pattern expanded in turn, a file listed
// twice run once, output names given out in this order.
std::vector<BatchEntry> batch_entries(const std::string& program, const std::vector<std::string>& option_arguments,
                                      const std::string& output_pattern, const std::vector<std::string>& inputs) {
  std::vector<BatchEntry> entries;
  std::set<std::string> converted;
  std::set<std::string> outputs;
  for (const std::string& pattern : inputs) {
    PathParts parts = path_split(pattern);
    std::vector<std::string> list;
    if (collect_matches((parts.drive + parts.dir).c_str(), (parts.name + parts.ext).c_str(), &list) == 0) {
      BatchEntry missing;
      missing.missing_pattern = pattern;
      entries.push_back(std::move(missing));
    }
    for (const std::string& listed : list) {
      if (!converted.insert(listed).second) continue;
      BatchEntry entry;
      entry.listed = listed;
      entry.command_line =
          batch_command_line(program, option_arguments, batch_output_name(output_pattern, listed, &outputs), listed);
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

}  // namespace

int batch_jobs_per_child(int jobs, size_t children) {
  if (jobs < 1) jobs = 1;
  size_t at_once = std::min<size_t>(static_cast<size_t>(jobs), children);
  if (at_once == 0) return jobs;
  return std::max(1, jobs / static_cast<int>(at_once));
}

int batch_run(const std::string& program, const std::vector<std::string>& option_arguments,
              const std::string& output_pattern, const std::vector<std::string>& inputs, MessageSink* messages) {
  std::vector<BatchEntry> entries = batch_entries(program, option_arguments, output_pattern, inputs);
  size_t children = 0;
  for (const BatchEntry& entry : entries) children += entry.missing_pattern.empty() ? 1 : 0;

  // Up to jobs children at once; each works on its share of the jobs, so
  // that the batch as a whole keeps to the number asked for.
  int jobs = jobs_in_flight();
  const std::vector<std::string> environment = {
      std::string(kBatchChildVariable) + "=1",
      std::string(kJobsVariable) + "=" + std::to_string(batch_jobs_per_child(jobs, children))};

  BatchRun run;
  // A child's lines go to the log the parent opened; left on standard
  // error they would show nothing the run was asked to show.
  run.copy_to = message_stream(messages) != stderr ? message_stream(messages) : nullptr;
  run.held.resize(entries.size());
  run.done.assign(entries.size(), 0);
  run.codes.assign(entries.size(), 0);

  std::atomic<size_t> next{0};
  std::vector<std::thread> waiters;
  size_t threads = std::min<size_t>(static_cast<size_t>(jobs), children);
  for (size_t i = 0; i < threads; ++i) {
    try {
      waiters.emplace_back(children_run, std::cref(entries), std::cref(environment), &next, &run);
    } catch (const std::system_error&) {
      break;  // the threads made so far do the work
    }
  }
  // Without any thread the children run here, one after the other.
  if (waiters.empty()) children_run(entries, environment, &next, &run);

  // The run's lines in input order: each child's held lines, then what it
  // writes until it ends, then its "[failed]" line.
  {
    std::unique_lock<std::mutex> hold(run.lock);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!run.held[i].empty()) {
        fwrite(run.held[i].data(), 1, run.held[i].size(), run.copy_to);
        fflush(run.copy_to);
        std::string().swap(run.held[i]);
      }
      const BatchEntry& entry = entries[i];
      if (!entry.missing_pattern.empty()) {
        engine_message(messages, "cannot find input file(s) %s.\n", entry.missing_pattern.c_str());
      } else {
        run.changed.wait(hold, [&] { return run.done[i] != 0; });
        if (run.codes[i] != 0) engine_message(messages, "[failed] %s\n", entry.listed.c_str());
      }
      run.head = i + 1;
    }
  }
  for (std::thread& waiter : waiters) waiter.join();
  return 0;
}

// Interrupted runs: on SIGINT, SIGTERM or SIGHUP the engine ends the child
// it is running, deletes the files this run created (the record of
// platform/run_files.h and the run's private directory) and ends with 128 +
// the signal number. A file size limit (SIGXFSZ) is ignored, so that writing
// past it fails like a full disk and the run reports it.
#pragma once

// Starts the handling. Call it first thing in main, before any file, thread
// or child is made: it blocks the three signals in the calling thread (and so
// in every thread made later) and starts the thread that waits for them. A
// signal the engine was started with ignored (nohup) stays ignored.
void run_interrupt_start();

// Called when the run is over, just before the process exits: a clean-up
// already under way is left to finish (it ends the process); a signal that
// comes later no longer starts one.
void run_interrupt_stop();

// While an object of this type lives, a clean-up waits: for steps that must
// not be cut in two, such as creating a file and recording it, or renaming
// a file into place and forgetting it. Keep the span short.
//
// Taken and let go at once before a child is started (run_interrupt_pass):
// once a clean-up is under way, a worker thread that was about to start a
// child waits there until the process ends, rather than start one the
// clean-up no longer looks for.
class RunInterruptHold {
 public:
  RunInterruptHold();
  ~RunInterruptHold();
  RunInterruptHold(const RunInterruptHold&) = delete;
  RunInterruptHold& operator=(const RunInterruptHold&) = delete;
};

// Returns at once, unless an interrupt's clean-up is under way: then it
// never returns (the clean-up ends the process).
void run_interrupt_pass();

// Inputs are never outputs: an input that is the run's output file itself
// (the same file through another name, a link or a hard link) is refused,
// so that the user's file is neither read as the document being written nor
// replaced by it.
#pragma once

#include <string>
#include <sys/types.h>

// What names the output file of a run.
struct OutputIdentity {
  bool known = false;      // there is an output to guard
  bool has_inode = false;  // the output exists: device and inode below
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;  // the output's absolute path, links resolved as far as they exist
};

// The identity of output_path (a symbolic link is followed). "-" stands for
// standard output, which is guarded when it is a regular file.
OutputIdentity output_identity_of(const std::string& output_path);

// True when input names the same file as output: the same device and inode,
// or, when the output did not exist, the file now at its resolved path (a
// missing input: the same resolved path).
bool output_identity_matches(const OutputIdentity& output, const std::string& input);

struct MessageSink;

// For the dispatcher: true when path is the output of this run (output),
// with "[failed] %s\n" written for it to messages; the input is then to be
// skipped.
bool input_refused_as_output(const OutputIdentity& output, MessageSink* messages, const char* path);

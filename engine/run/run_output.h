// The output file of a conversion run. A new document is written to a
// temporary file beside the output and renamed over it only once it is
// complete: a failed, interrupted or empty run leaves an existing output as
// it was, and runs writing one output at the same time each leave a whole
// document. An append (-p) is written in place by the PDF writer; standard
// output ("-") and other files that are not regular files (a device) are
// written directly.
#pragma once

#include "common/file_replace.h"

#include <string>

struct PdfDoc;

struct RunOutput {
  std::string path;        // as given with -o
  bool replacing = false;  // the document goes to replace.temp first
  bool appending = false;  // pages are added to the existing file
  int refusal = 0;         // why an append could not open it (PdfAppendRefusal)
  FileReplace replace;
};

// Opens doc on path: appended to (at position, see doc_open_append) when
// append is set and the file exists, else a new document. The temporary
// file is recorded as made by this run (platform/run_files.h). False when
// the output cannot be opened; nothing has been changed then.
bool run_output_open(RunOutput* output, PdfDoc* doc, const std::string& path, bool append, int position);

// The message line for an output that run_output_open could not open: the
// reason an existing PDF cannot take pages, or that the file cannot be
// opened.
std::string run_output_open_failure(const RunOutput& output);

// Finishes doc and puts the document in place. False when writing it failed
// (the output is then left as it was, except after a failed append).
bool run_output_commit(RunOutput* output, PdfDoc* doc);

// Ends doc without finishing it: the temporary file is removed, an append is
// abandoned, and the output is left as it was.
void run_output_drop(RunOutput* output, PdfDoc* doc);

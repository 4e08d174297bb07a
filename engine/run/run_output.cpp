// The run's output file: through a temporary file, committed or dropped.
#include "engine/run/run_output.h"

#include "engine/run/run_interrupt.h"
#include "pdfwriter/pdfwriter.h"
#include "platform/run_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes the temporary file and forgets it.
void replace_drop(RunOutput* output) {
  if (!output->replacing) return;
  RunInterruptHold hold;
  std::string temp = output->replace.temp;
  file_replace_discard(&output->replace);
  run_file_forget(temp);
  output->replacing = false;
}

}  // namespace

bool run_output_open(RunOutput* output, PdfDoc* doc, const std::string& path, bool append, int position) {
  output->path = path;
  output->replacing = false;
  output->appending = false;
  output->refusal = PDF_APPEND_OPENED;
  struct stat info;
  bool exists = stat(path.c_str(), &info) == 0;
  if (append && exists) {
    output->appending = doc_open_append(doc, path.c_str(), position) == 1;
    output->refusal = doc_append_refusal(doc);
    return output->appending;
  }
  // Standard output, a device or a pipe: there is nothing to replace.
  if (path == "-" || (exists && !S_ISREG(info.st_mode))) return doc_open_file(doc, path.c_str()) == 1;
  // A file the user may not write stays as it is, although its directory
  // would let a new file be renamed over it.
  if (exists && access(path.c_str(), W_OK) != 0) return false;

  {
    // Created and recorded in one step, so that an interrupt removes it.
    RunInterruptHold hold;
    if (!file_replace_begin(path, &output->replace)) return false;
    run_file_add(output->replace.temp);
    output->replacing = true;
  }
  // The writer gets a descriptor of its own: the one of the replacement
  // stays open for the commit (mode, flush to disk, rename).
  int fd = fcntl(output->replace.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0 || doc_open_fd(doc, fd, path.c_str()) != 1) {
    replace_drop(output);
    return false;
  }
  return true;
}

std::string run_output_open_failure(const RunOutput& output) {
  const char* format = "cannot open output file %s.\n";
  switch (output.refusal) {
    case PDF_APPEND_NOT_PDF:
      format = "cannot add pages to a file that is not a PDF: %s.\n";
      break;
    case PDF_APPEND_ENCRYPTED:
      format = "cannot add pages to an encrypted PDF: %s.\n";
      break;
    case PDF_APPEND_DAMAGED:
      format = "cannot add pages to a damaged PDF: %s.\n";
      break;
    default:
      break;
  }
  std::string line(format);
  line.replace(line.find("%s"), 2, output.path);
  return line;
}

bool run_output_commit(RunOutput* output, PdfDoc* doc) {
  doc_close(doc);
  bool written = doc_failed(doc) == 0;
  if (!output->replacing) return written;
  if (!written) {
    replace_drop(output);
    return false;
  }
  RunInterruptHold hold;
  std::string temp = output->replace.temp;
  bool committed = file_replace_commit(&output->replace);  // removes the temporary file on failure
  run_file_forget(temp);
  output->replacing = false;
  return committed;
}

void run_output_drop(RunOutput* output, PdfDoc* doc) {
  doc_abandon(doc);
  replace_drop(output);
}

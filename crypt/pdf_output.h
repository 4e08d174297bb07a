// Writes the object list as a new PDF with one cross-reference table. The
// output goes to a temporary file beside the target, which replaces the
// target only once it is complete: a failed call never destroys a file.
#pragma once

#include <cstdint>
#include <string>

#include "crypt/pdf_document.h"
#include "crypt/status.h"

namespace cryvelt {

struct OutputOptions {
  std::string file_id;          // written as both /ID elements (non-empty)
  int64_t encrypt_number = -1;  // >= 0: the trailer refers to it as /Encrypt
};

Status pdf_write_file(const PdfDocument& doc, const OutputOptions& options, const char* path);

}  // namespace cryvelt

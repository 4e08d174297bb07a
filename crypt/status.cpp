/*
 * Turns each Status into the short English message that the command-line tool shows. The function
 * keeps no state, and each returned pointer is a string literal, so it stays valid for the whole
 * program and must never be freed.
 */
#include "crypt/status.h"

namespace cryvelt {

// The switch names every enumerator and has no default, so a compiler's unhandled-enumerator
// warning can catch a new Status that has no message.
const char* status_message(Status status) {
  switch (status) {
    case Status::ok:
      return "done";
    case Status::bad_argument:
      return "bad argument";
    case Status::cannot_open_input:
      return "the input file cannot be opened";
    case Status::not_regular_file:
      return "the input is not a regular file";
    case Status::not_pdf:
      return "the input is not a PDF file";
    case Status::unsupported_version:
      return "the PDF version in the file's header cannot be read";
    case Status::no_trailer:
      return "the file has no end-of-file marker or cross-reference offset";
    case Status::unsupported_xref:
      return "the file's cross-reference or object streams use a compression that is not supported";
    case Status::malformed:
      return "the file's structure is damaged";
    case Status::already_encrypted:
      return "the file is already encrypted";
    case Status::not_encrypted:
      return "the file is not encrypted";
    case Status::unsupported_encryption:
      // The list of supported methods matches what method_from_params accepts: RC4 keys of 40 to
      // 128 bits, and AES with 128 or 256 bits.
      return "the file uses an encryption method that is not supported (RC4 40 to 128 bits and AES 128 and "
             "256 bits are)";
    case Status::wrong_password:
      return "the passwords do not open the file";
    case Status::password_not_encodable:
      // RC4 and AES-128 passwords must convert to PDFDocEncoding, and AES-256 ones go through
      // SASLprep, which explains the split between this message and the next.
      return "a password holds a character that RC4 and 128-bit AES encryption cannot use; 256-bit AES "
             "takes any character";
    case Status::password_not_allowed:
      return "a password holds a character that passwords may not contain (a control, private-use or "
             "unassigned character)";
    case Status::cannot_create_output:
      return "the output file cannot be created";
    case Status::write_failed:
      return "writing the output file failed";
    case Status::out_of_memory:
      return "out of memory";
    case Status::internal_error:
      return "internal error";
  }
  // This is reached only when a value outside the enumerators has been cast to Status.
  return "unknown error";
}

}  // namespace cryvelt

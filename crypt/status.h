// Outcome of the library's operations. The exported functions reduce it to
// 1 or 0; the command-line tool shows its message.
#pragma once

namespace cryvelt {

enum class Status {
  ok,
  bad_argument,            // a null path or an unusable option value
  cannot_open_input,       // missing or unreadable
  not_regular_file,        // a directory, FIFO, device or socket
  not_pdf,                 // no "%PDF-" at the start
  unsupported_version,     // header version that is not a number from 1.0 on
  no_trailer,              // no "%%EOF" / "startxref" near the end
  unsupported_xref,        // cross-reference or object streams with a filter other than FlateDecode
  malformed,               // broken structure: offsets, numbers, objects
  already_encrypted,       // encrypting an encrypted file
  not_encrypted,           // decrypting a plain file
  unsupported_encryption,  // not the standard handler with RC4 or AES (revisions 2 to 6)
  wrong_password,          // neither password opens the file
  password_not_encodable,  // RC4 or AES-128: a character outside PDFDocEncoding
  password_not_allowed,    // AES-256: a character SASLprep refuses
  cannot_create_output,    // no temporary file or rename in the output's directory
  write_failed,            // writing the temporary file failed
  out_of_memory,
  internal_error,
};

// Short English description for messages ("the file is already encrypted").
const char* status_message(Status status);

}  // namespace cryvelt

// Passwords are text. The standard security handler hashes them as bytes:
// revisions 2 to 4 in PDFDocEncoding, revisions 5 and 6 as UTF-8 after the
// SASLprep profile of stringprep. A caller's password that is valid UTF-8 is
// taken as UTF-8, any other bytes as Windows-1252.
#pragma once

#include <string>

namespace cryvelt {

// The password in PDFDocEncoding. False when it holds a character that
// PDFDocEncoding has no byte for.
bool password_pdfdoc(const char* password, std::string* out);

// The password prepared with SASLprep as UTF-8, cut to 127 bytes. `stored`
// is for a password being set: unassigned code points are refused then, and
// allowed when a password is checked. False when the profile refuses the
// password (control characters, private use, broken bidirectional text).
bool password_saslprep(const char* password, bool stored, std::string* out);

}  // namespace cryvelt

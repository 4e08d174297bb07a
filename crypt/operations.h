// The library's four operations with a detailed outcome; the exported C
// functions and the command-line tool are thin layers over these. None of
// them throws.
#pragma once

#include "crypt/status.h"

namespace cryvelt {

// Encrypts `input` into `output` (the same path rewrites the file). Refuses
// an input that is already encrypted.
Status encrypt_file(const char* input, const char* output, int key_bits, int permissions, const char* owner_password,
                    const char* user_password);

// Removes the encryption of `input`, writing `output`.
Status decrypt_file(const char* input, const char* output, const char* owner_password, const char* user_password);

// Tells whether `input` is encrypted (Status::ok with *encrypted set).
Status query_encrypted(const char* input, bool* encrypted);

// Checks that the passwords open `input` and that its objects decrypt;
// nothing is written.
Status test_passwords(const char* input, const char* owner_password, const char* user_password);

}  // namespace cryvelt

// Encrypts or decrypts (RC4 is its own inverse) the strings and stream data
// of the objects in the object list, each under its own object key.
#pragma once

#include <string>
#include <string_view>

#include "crypt/pdf_document.h"
#include "crypt/security_handler.h"
#include "crypt/status.h"

namespace cryvelt {

// Rewrites every string between `begin` and `end` of `text` as a hexadecimal
// string of its RC4-transformed bytes; everything else is copied. Appends
// the result to `out`. Fails on a string that is not closed.
bool strings_transform(std::string_view text, const unsigned char* key, size_t key_length,
                       std::string* out);

// Transforms one object's text in place: the strings of its dictionary and,
// for a stream, the stream data.
Status object_transform(PdfDocument* doc, size_t number, const SecurityHandler& sh);

// Transforms every object that has a text.
Status objects_transform(PdfDocument* doc, const SecurityHandler& sh);

}  // namespace cryvelt

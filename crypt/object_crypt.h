// Encrypts or decrypts the strings and stream data of the objects in the
// object list, each under its own object key: RC4, or AES in CBC mode with
// a random 16-byte IV before the data and PKCS#5 padding.
#pragma once

#include <string>
#include <string_view>

#include "crypt/pdf_document.h"
#include "crypt/security_handler.h"
#include "crypt/status.h"

namespace cryvelt {

enum class Direction { encrypt, decrypt };

// Transforms the bytes of one string or stream in place; AES changes their
// length. Decrypting is lenient: AES data that is too short gives nothing,
// a partial last block is dropped and bad padding is kept. False only when
// no random IV can be had.
bool data_transform(const ObjectKey& key, Direction direction, std::string* bytes);

// Rewrites every string of `text` as a hexadecimal string of its
// transformed bytes; everything else is copied. Appends the result to
// `out`. Fails on a string that is not closed.
bool strings_transform(std::string_view text, const ObjectKey& key, Direction direction, std::string* out);

// Transforms one object's text in place: the strings of its dictionary and,
// for a stream, the stream data (with /Length rewritten when the length
// changes). Cross-reference streams are left alone, and so are metadata
// streams when the handler leaves metadata in the clear; when decrypting,
// objects read from object streams (decrypted with their stream) too.
Status object_transform(PdfDocument* doc, size_t number, const SecurityHandler& sh, Direction direction);

// Transforms every object that has a text, except the object numbered
// `skip` (the encryption dictionary of an encrypted input).
Status objects_transform(PdfDocument* doc, const SecurityHandler& sh, Direction direction, int64_t skip = -1);

}  // namespace cryvelt

// Conversion of recognised words from UTF-8 into the byte encoding of the
// font the engine lays them out with.
#pragma once

#include <string>

// The encoding of the OCR language's font: "GBK" (0), "WINDOWS-1252" (1),
// "BIG5" (2); null for any other language.
const char* word_encoding_for_language(int language);

// Converts a UTF-8 word into the encoding; every character that does not
// exist there (or is not valid UTF-8) becomes "?". The result holds at most
// max_bytes bytes and is cut only between characters. False when the
// encoding is not available.
bool word_encode(const std::string& utf8, const char* encoding, size_t max_bytes, std::string* out);

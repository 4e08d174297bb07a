// The PDF syntax the encryption library reads: the shared reader's lexer,
// values and object layout under the library's own namespace.
#pragma once

#include "pdfread/lexer.h"
#include "pdfread/object.h"
#include "pdfread/value.h"

namespace cryvelt {

using pdfread::dict_find;
using pdfread::hex_append;
using pdfread::hex_decode;
using pdfread::is_delimiter;
using pdfread::is_regular;
using pdfread::is_white;
using pdfread::keyword_at;
using pdfread::LengthLookup;
using pdfread::literal_decode;
using pdfread::object_header;
using pdfread::object_integer;
using pdfread::object_parse;
using pdfread::ObjectLayout;
using pdfread::parse_digits;
using pdfread::skip_value;
using pdfread::skip_white;
using pdfread::value_first_string;
using pdfread::value_integer;
using pdfread::value_is_null;
using pdfread::value_name;
using pdfread::value_reference;
using pdfread::value_string;

}  // namespace cryvelt

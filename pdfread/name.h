// PDF names as their bytes.
#pragma once

#include <string>
#include <string_view>

namespace pdfread {

// The bytes of a name's raw text (with or without its leading "/"), its
// "#xx" escapes undone; a "#" not followed by two hexadecimal digits stays.
std::string name_decode(std::string_view name);

}  // namespace pdfread

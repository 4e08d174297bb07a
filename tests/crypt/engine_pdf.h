// A PDF written by our own PDF writer library, for the round-trip tests.
#pragma once

#include <string>

namespace crypt_test {

// One page with two lines of text and the sample photo, and a title.
bool make_engine_pdf(const std::string& path, const std::string& photo);

}  // namespace crypt_test

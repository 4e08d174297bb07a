// Whole-file reads and writes for tests.
#pragma once

#include <string>

namespace test_support {

// The whole file as bytes ("" when it cannot be read).
std::string read_file(const std::string& path);
// Writes bytes as the whole file; false when that failed.
bool write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// The number of (non-overlapping) occurrences of part in text.
size_t count_of(const std::string& text, const std::string& part);

}  // namespace test_support

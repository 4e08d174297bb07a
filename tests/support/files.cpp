/*
 * Small file helpers for tests. read_file and write_file handle whole files in binary mode,
 * file_exists checks that a path exists with access(), and count_of counts substrings without
 * overlap.
 */
#include "tests/support/files.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace test_support {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, and the iterator range is then empty,
  // giving "".
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // close() flushes the data, so the stream state checked afterwards covers both the write and the
  // flush.
  return static_cast<bool>(out);
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

size_t count_of(const std::string& text, const std::string& part) {
  // Without this guard an empty part would be found again at the same position forever.
  if (part.empty()) return 0;
  size_t count = 0;
  // The search moves past the whole match, so the count does not overlap: "aa" occurs once in
  // "aaa", and "ab" three times in "ababab".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace test_support

// OCREng LANGUAGE IMAGE
//
// Recognises the words of IMAGE and writes them beside it, in the file with
// the image's directory and name and the extension ".txt", one word a line:
// "left,top,width,height,word" in pixels from the image's top-left corner,
// each word in the encoding of the font the engine uses for LANGUAGE
// (0 simplified Chinese: GBK, 1 Latin: Windows-1252, 2 traditional Chinese:
// Big5). Exit code 0 when the file was written; a page without any
// recognised word gets no file.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/ocreng/ocr_words.h"
#include "tools/ocreng/word_encoding.h"

namespace {

// The engine reads at most 499 bytes of a word.
constexpr size_t MAX_WORD_BYTES = 499;

enum { EXIT_WRITTEN = 0, EXIT_NO_TEXT = 1, EXIT_USAGE = 2, EXIT_FAILED = 3 };

// The image's directory and name with ".txt" in place of its extension.
std::string word_file_path(const std::string& image) {
  size_t slash = image.find_last_of('/');
  size_t dot = image.find_last_of('.');
  size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot < name_start) return image + ".txt";
  return image.substr(0, dot) + ".txt";
}

bool parse_language(const char* text, int* language) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno || end == text || *end || value < 0 || value > 2) return false;
  *language = static_cast<int>(value);
  return true;
}

// Writes the word file through a temporary file in the same directory that is
// renamed into place, so a run that is ended half-way leaves no partial file.
bool word_file_write(const std::string& path, const std::vector<OcrWord>& words, const char* encoding) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  bool ok = true;
  std::string encoded;
  for (const OcrWord& word : words) {
    if (!word_encode(word.text, encoding, MAX_WORD_BYTES, &encoded)) {
      ok = false;
      break;
    }
    if (encoded.empty()) continue;
    if (std::fprintf(file, "%d,%d,%d,%d,%s\n", word.left, word.top, word.width, word.height, encoded.c_str()) < 0) {
      ok = false;
      break;
    }
  }
  if (std::fclose(file) != 0) ok = false;
  if (ok) {
    chmod(temp.c_str(), 0644);
    ok = std::rename(temp.c_str(), path.c_str()) == 0;
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int language = 0;
  if (argc != 3 || !parse_language(argv[1], &language)) {
    std::fprintf(stderr,
                 "usage: OCREng LANGUAGE IMAGE (LANGUAGE 0 simplified Chinese, 1 Latin, 2 traditional Chinese)\n");
    return EXIT_USAGE;
  }
  const std::string image = argv[2];

  std::vector<OcrWord> words;
  std::string error;
  if (!ocr_words_read(image.c_str(), ocr_language_name(language), &words, &error)) {
    std::fprintf(stderr, "OCREng: %s\n", error.c_str());
    return EXIT_FAILED;
  }
  if (words.empty()) {
    std::fprintf(stderr, "OCREng: no text found in %s\n", image.c_str());
    return EXIT_NO_TEXT;
  }
  const std::string path = word_file_path(image);
  if (!word_file_write(path, words, word_encoding_for_language(language))) {
    std::fprintf(stderr, "OCREng: cannot write %s\n", path.c_str());
    return EXIT_FAILED;
  }
  return EXIT_WRITTEN;
}

// A stand-in for the OCR program that reports what it was started with:
// "ocr_env_probe LANGUAGE IMAGE" writes one word line beside IMAGE (its name
// with ".txt"), the word being "OMP=" and the value of OMP_THREAD_LIMIT in
// its environment ("OMP=unset" without one).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string words = argv[2];
  const size_t dot = words.find_last_of('.');
  const size_t slash = words.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) words.resize(dot);
  words += ".txt";
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  FILE* file = std::fopen(words.c_str(), "w");
  if (!file) return 3;
  std::fprintf(file, "10,10,200,40,OMP=%s\n", limit ? limit : "unset");
  return std::fclose(file) == 0 ? 0 : 3;
}

// A stand-in for the engine that records how it was called. Placed as
// "vorlent" in a copy of the program's directory, it appends each call to
// "calls.txt" beside itself: the argument count, then each argument as
// "<length>:<bytes>", then the contents of a ".ver" input as "list <length>:
// <bytes>". It writes a small one-page PDF to the -o path. Files beside it
// steer it: "delay_ms" (milliseconds to wait first, after appending a line
// to "started") and "exit_code" (exit
// with that code and write nothing).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string ownDirectory() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string full(path, static_cast<size_t>(length));
  return full.substr(0, full.rfind('/'));
}

bool readFile(const std::string& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *contents = bytes.str();
  return true;
}

std::string smallPdf() {
  const char* objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  };
  std::string pdf = "%PDF-1.3\n";
  std::string offsets;
  for (int i = 0; i < 3; ++i) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    offsets += entry;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n" + offsets;
  pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = ownDirectory();
  std::string text;
  if (readFile(directory + "/delay_ms", &text)) {
    std::ofstream(directory + "/started", std::ios::app) << "started\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(text.c_str())));
  }

  std::string record = std::to_string(argc) + "\n";
  std::string output;
  for (int i = 0; i < argc; ++i) {
    record += std::to_string(std::strlen(argv[i])) + ":" + argv[i] + "\n";
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) output = argv[i + 1];
  }
  const std::string input = argv[argc - 1];
  std::string list;
  if (input.size() > 4 && input.compare(input.size() - 4, 4, ".ver") == 0 && readFile(input, &list)) {
    record += "list " + std::to_string(list.size()) + ":" + list + "\n";
  }
  std::ofstream(directory + "/calls.txt", std::ios::app | std::ios::binary) << record;

  if (readFile(directory + "/exit_code", &text)) return std::atoi(text.c_str());
  std::ofstream pdf(output, std::ios::binary | std::ios::trunc);
  if (!pdf) return 1;
  pdf << smallPdf();
  return pdf.good() ? 0 : 1;
}

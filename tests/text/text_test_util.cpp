#include "tests/text/text_test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

void report_record(PdfDoc* doc, int error_class, const char* message) {
  auto* reports = static_cast<Reports*>(doc->opaque);
  reports->list.emplace_back(error_class, message ? message : "");
}

}  // namespace

int Reports::count(int error_class) const {
  int n = 0;
  for (const auto& report : list) n += report.first == error_class;
  return n;
}

TestDoc::TestDoc(const char* path, bool compress) {
  doc_ = doc_create_with_handlers(report_record, nullptr, nullptr, nullptr, &reports_);
  if (!compress) doc_->compress_level = 0;
  doc_open_file(doc_, path);
}

TestDoc::~TestDoc() {
  doc_delete(doc_);
}

std::string TestDoc::output() const {
  const PdfStream& s = doc_->stream;
  return std::string(reinterpret_cast<const char*>(s.start), static_cast<size_t>(s.pos - s.start));
}

void TestDoc::mark() {
  mark_ = out_tell(doc_);
}

std::string TestDoc::since_mark() const {
  std::string all = output();
  long start = mark_ - doc_->stream.flushed;
  if (start < 0 || static_cast<size_t>(start) > all.size()) return std::string();
  return all.substr(static_cast<size_t>(start));
}

TempDir::TempDir(bool data_root) {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumetra-text-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made) path_ = made;
  if (data_root) {
    setenv("LUMETRA_ROOT", (path_ + "/root").c_str(), 1);
    std::filesystem::create_directories(path_ + "/root");
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

int program_run(const std::vector<std::string>& argv, std::string* output, std::string* error) {
  TempDir scratch(false);
  std::string out_path = scratch.file("stdout");
  std::string err_path = scratch.file("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (output) *output = file_read(out_path);
  if (error) *error = file_read(err_path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string file_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void file_write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool file_exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++n;
  return n;
}

::testing::AssertionResult qpdf_clean(const std::string& path) {
  std::string out, err;
  int code = program_run({"qpdf", "--check", path}, &out, &err);
  if (code == 0 && err.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "qpdf --check " << path << " exit " << code << "\n" << out << err;
}

/*
 * Creates a uniquely named directory with mkdtemp and removes it recursively on destruction.
 * Before removing it, the destructor gives the owner full rights on every directory in the tree.
 * ScopedEnv copies one environment variable's earlier value and puts it back or unsets it at the
 * end. DataRootDir builds both: its TempDir base exists before its ScopedEnv member, so that
 * member can point LUMETRA_ROOT into the new directory.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>

namespace test_support {

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp rewrites the XXXXXX in the pattern in place. On failure the process aborts instead of
  // throwing, so a TempDir always has a real directory.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
  text_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away the rights to the directory or below it.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
    }
  }
  // The iterator only visits entries below path_, so the top directory needs its own call. Every
  // error lands in ec and is ignored, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  if (const char* old = getenv(name.c_str())) {
    had_ = true;
    // Copied at once, since the string getenv returned may be overwritten by the setenv below.
    saved_ = old;
  }
  setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), saved_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

namespace {

std::string root_made(const TempDir& dir, const std::string& sub) {
  // Sub "data" gives "<dir>/data", created here; any creation error is ignored.
  if (sub.empty()) return dir.str();
  std::error_code ec;
  std::filesystem::create_directories(dir.path() / sub, ec);
  return dir.file(sub);
}

}  // namespace

// The base is built before the member, so root_made already sees the path. Destruction runs in
// reverse: the variable is restored before the directory is removed.
DataRootDir::DataRootDir(const std::string& prefix, const std::string& sub)
    : TempDir(prefix), root_("LUMETRA_ROOT", root_made(*this, sub)) {}

}  // namespace test_support

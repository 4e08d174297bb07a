// A fresh directory under the temporary directory, removed with everything
// in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "lumetra-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path as a string, for building paths by concatenation.
  const std::string& str() const { return text_; }
  // The path of name inside the directory (name may hold subdirectories).
  std::string file(const std::string& name) const { return text_ + "/" + name; }

 private:
  std::filesystem::path path_;
  std::string text_;
};

// While alive, sets an environment variable and restores its earlier value
// (or its absence) at the end.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string saved_;
  bool had_ = false;
};

// A temporary directory that is this process's data root (LUMETRA_ROOT)
// while it lives: the directory itself, or its subdirectory sub (made here).
class DataRootDir : public TempDir {
 public:
  explicit DataRootDir(const std::string& prefix = "lumetra-test", const std::string& sub = "");

 private:
  ScopedEnv root_;
};

}  // namespace test_support

// Fault injection for tests of full disks and file size limits.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <string>

namespace test_support {

// A small tmpfs mounted on a directory (made when missing) for the life of
// the object; only where mounting is allowed (as root), mounted() tells.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& where, const std::string& size);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string where_;
  bool mounted_ = false;
};

// While alive, SIGXFSZ is ignored by this process and by the programs it
// starts, so that a write beyond a file size limit fails (EFBIG) instead of
// ending the writer; with a limit given, this process's own file size limit
// is lowered to it as well. Both are restored by the destructor.
class FileSizeGuard {
 public:
  explicit FileSizeGuard(long limit = -1);
  ~FileSizeGuard();
  FileSizeGuard(const FileSizeGuard&) = delete;
  FileSizeGuard& operator=(const FileSizeGuard&) = delete;
  bool active() const { return active_; }

 private:
  struct sigaction saved_action_ {};
  struct rlimit saved_limit_ {};
  bool ignored_ = false;
  bool limited_ = false;
  bool active_ = false;
};

// The prlimit program that runs a program under a file size limit ("" when
// there is none).
std::string prlimit_program();

}  // namespace test_support

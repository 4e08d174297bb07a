/*
 * RAII guards for fault-injection tests. SmallTmpfs mounts a size-limited tmpfs only when the
 * process runs as root and detaches it in its destructor. FileSizeGuard ignores SIGXFSZ and can
 * lower RLIMIT_FSIZE; its destructor restores only what it actually changed. prlimit_program looks
 * up prlimit on PATH.
 */
#include "tests/support/fault.h"

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/process.h"

namespace test_support {

SmallTmpfs::SmallTmpfs(const std::string& where, const std::string& size) : where_(where) {
  std::error_code ec;
  std::filesystem::create_directories(where, ec);
  // Without root the directory still exists but mounted_ stays false, so callers must check
  // mounted().
  if (geteuid() != 0) return;
  mounted_ = mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
  // MNT_DETACH detaches the mount even while files on it are still open.
  if (mounted_) umount2(where_.c_str(), MNT_DETACH);
}

FileSizeGuard::FileSizeGuard(long limit) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ignored_ = sigaction(SIGXFSZ, &ignore, &saved_action_) == 0;
  active_ = ignored_;
  // A negative limit means "signal only": active_ then just says whether SIGXFSZ is ignored.
  if (!ignored_ || limit < 0) return;
  if (getrlimit(RLIMIT_FSIZE, &saved_limit_) != 0) {
    active_ = false;
    return;
  }
  struct rlimit lowered = saved_limit_;
  // Only the soft limit is lowered and the hard limit is kept. That lets the destructor raise the
  // soft limit back to the saved value without privileges.
  lowered.rlim_cur = static_cast<rlim_t>(limit);
  limited_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  active_ = limited_;
}

FileSizeGuard::~FileSizeGuard() {
  // The limit is restored first and the signal action second, the reverse of the order in which
  // they were set.
  if (limited_) setrlimit(RLIMIT_FSIZE, &saved_limit_);
  if (ignored_) sigaction(SIGXFSZ, &saved_action_, nullptr);
}

std::string prlimit_program() { return program_path("prlimit"); }

}  // namespace test_support

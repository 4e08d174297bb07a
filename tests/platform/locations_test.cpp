// Data root, program location, temporary files and the per-run directory.
#include "platform/locations.h"
#include "platform/tempfile.h"

#include <gtest/gtest.h>
#include <memory>

#include "tests/support/test_support.h"

#include <filesystem>
#include <set>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Saves the five environment variables these tests change and puts them back in TearDown, so no
// test affects the next.
class LocationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<test_support::TempDir>("locations");
    dir_ = temp_->str();
    for (const char* name : {"LUMETRA_ROOT", "XDG_DATA_HOME", "TMPDIR", "TMP", "HOME"}) {
      const char* value = getenv(name);
      // nullopt records that a variable was unset, so TearDown unsets it rather than setting it
      // empty.
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    // The directory is removed only after the environment is restored.
    temp_.reset();
  }
  std::unique_ptr<test_support::TempDir> temp_;
  std::string dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LocationsTest, DataRootFollowsTheEnvironmentAndIsCreated) {
  // The trailing slash is dropped from the result, and missing parent directories are created.
  setenv("LUMETRA_ROOT", (dir_ + "/root/nested/").c_str(), 1);
  EXPECT_EQ(data_root(), dir_ + "/root/nested");
  EXPECT_TRUE(fs::is_directory(dir_ + "/root/nested"));

  unsetenv("LUMETRA_ROOT");
  // Without LUMETRA_ROOT, the XDG_DATA_HOME directory plus "lumetra" is used, then HOME with
  // ".local/share/lumetra".
  setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
  EXPECT_EQ(data_root(), dir_ + "/xdg/lumetra");
  EXPECT_TRUE(fs::is_directory(dir_ + "/xdg/lumetra"));

  unsetenv("XDG_DATA_HOME");
  setenv("HOME", (dir_ + "/home").c_str(), 1);
  EXPECT_EQ(data_root(), dir_ + "/home/.local/share/lumetra");
}

TEST_F(LocationsTest, ProgramPathIsThisExecutable) {
  std::string exe = engine_program_path();
  EXPECT_EQ(fs::path(exe).filename(), "platform_tests");
  EXPECT_EQ(engine_directory(), fs::path(exe).parent_path().string());
}

TEST_F(LocationsTest, TemporaryDirectoryChoosesTmpdirThenTmpThenSlashTmp) {
  // TMPDIR wins over TMP, with its trailing slash dropped; a TMPDIR that does not exist is passed
  // over for TMP, and /tmp is the last choice.
  setenv("TMPDIR", (dir_ + "/").c_str(), 1);
  setenv("TMP", "/nonexistent", 1);
  EXPECT_EQ(temp_directory(), dir_);
  setenv("TMPDIR", "/nonexistent", 1);
  setenv("TMP", dir_.c_str(), 1);
  EXPECT_EQ(temp_directory(), dir_);
  unsetenv("TMP");
  EXPECT_EQ(temp_directory(), "/tmp");
}

TEST_F(LocationsTest, TemporaryFilesAreNewPrivateAndDistinct) {
  setenv("TMPDIR", dir_.c_str(), 1);
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    // Each call creates a new empty file with the given prefix and extension and mode 0600.
    std::string path = temp_file_create("~vtp", ".bmp");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), dir_);
    EXPECT_EQ(fs::path(path).extension(), ".bmp");
    EXPECT_EQ(fs::path(path).filename().string().rfind("~vtp", 0), 0u);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    names.insert(path);
  }
  EXPECT_EQ(names.size(), 20u);

  std::string path;
  // The file comes back already open, with its path stored through the pointer.
  int fd = temp_file_open("pdf", ".tif", &path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  EXPECT_EQ(fs::file_size(path), 3u);
}

// The child process creates the run directory, reports its path and its checks through the pipe,
// and exits; the parent then confirms the directory is gone.
TEST_F(LocationsTest, RunDirectoryIsPrivateAndRemovedAtExit) {
  setenv("TMPDIR", dir_.c_str(), 1);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string run = run_directory();
    // A second call must return the same directory.
    bool same = run_directory() == run;
    struct stat info;
    bool private_dir = stat(run.c_str(), &info) == 0 && (info.st_mode & 0777) == 0700;
    FILE* f = fopen((run + "/quorrel.tif").c_str(), "w");
    if (f) fclose(f);
    std::string report = run + "\n" + (same && private_dir && f ? "ok" : "bad");
    // _exit skips the exit handlers, and the missing report makes the parent's checks fail.
    if (write(pipe_fds[1], report.data(), report.size()) < 0) _exit(2);
    exit(0);  // runs the exit handlers
  }
  close(pipe_fds[1]);
  char buffer[4096];
  ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
  close(pipe_fds[0]);
  int status = 0;
  // The parent waits for the child, so its exit handlers have finished before the existence check.
  waitpid(pid, &status, 0);
  ASSERT_GT(got, 0);
  std::string report(buffer, static_cast<size_t>(got));
  std::string run = report.substr(0, report.find('\n'));
  EXPECT_EQ(report.substr(report.find('\n') + 1), "ok");
  EXPECT_EQ(fs::path(run).parent_path(), dir_);
  EXPECT_FALSE(fs::exists(run));
}

}  // namespace

/*
 * Checks the file replacement protocol. file_replace_begin fills a FileReplace with an open
 * descriptor and a temporary file name. The caller then either writes through that descriptor, or
 * releases it and writes the file by name. file_replace_commit puts the temporary contents in
 * place of the target, while file_replace_discard drops them. Commit follows a symlink to its real
 * file and keeps that file's permission bits, and the directory counts show that no temporary file
 * stays behind.
 */
#include "common/file_replace.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

// Runs a whole begin, write and commit cycle. A short write or a failed one (-1) is discarded, so
// the target stays untouched and the call returns false.
bool replace_with(const std::string& path, const std::string& text) {
  FileReplace replace;
  if (!file_replace_begin(path, &replace)) return false;
  if (write(replace.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    file_replace_discard(&replace);
    return false;
  }
  return file_replace_commit(&replace);
}

TEST(FileReplace, ReplacesThroughALinkAndKeepsTheMode) {
  TempDir dir;
  const std::string real = dir.file("real.pdf");
  write_file(real, "old");
  chmod(real.c_str(), 0640);
  // The replacement goes through a symlink, so the test can check that the linked file changes and
  // the link itself stays a link.
  fs::create_symlink(real, dir.file("link.pdf"));

  ASSERT_TRUE(replace_with(dir.file("link.pdf"), "new"));
  EXPECT_TRUE(fs::is_symlink(dir.file("link.pdf")));
  EXPECT_EQ(read_file(real), "new");
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Two entries means only the link and the real file remain, with no temporary file next to them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(FileReplace, DiscardLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir.file("out.pdf");
  write_file(target, "good");
  FileReplace replace;
  ASSERT_TRUE(file_replace_begin(target, &replace));
  ASSERT_EQ(write(replace.fd, "half", 4), 4);
  file_replace_discard(&replace);
  EXPECT_EQ(read_file(target), "good");
  // One entry means discard removed the temporary file holding the partial "half".
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileReplace, CommitsATemporaryFileAnotherProgramWrote) {
  TempDir dir;
  const std::string target = dir.file("out.pdf");
  write_file(target, "old");
  chmod(target.c_str(), 0640);

  FileReplace replace;
  ASSERT_TRUE(file_replace_begin(target, &replace));
  // Release gives up the descriptor (fd becomes -1, checked next) but keeps the temporary name, so
  // another program can fill that file by path before commit.
  file_replace_release(&replace);
  EXPECT_EQ(replace.fd, -1);
  write_file(replace.temp, "written by another program");
  ASSERT_TRUE(file_replace_commit(&replace));
  EXPECT_EQ(read_file(target), "written by another program");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A single entry shows the temporary file took the target's place instead of being copied and
  // left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // The other program removed the temporary file: nothing is replaced.
  ASSERT_TRUE(file_replace_begin(target, &replace));
  file_replace_release(&replace);
  unlink(replace.temp.c_str());
  // With the temporary file gone, commit reports failure and the target keeps its previous
  // contents.
  EXPECT_FALSE(file_replace_commit(&replace));
  EXPECT_EQ(read_file(target), "written by another program");
}

TEST(FileReplace, RefusesADirectory) {
  TempDir dir;
  FileReplace replace;
  // A directory is refused as a replacement target already at begin.
  EXPECT_FALSE(file_replace_begin(dir.path().string(), &replace));
}

}  // namespace

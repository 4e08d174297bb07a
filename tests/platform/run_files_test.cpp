#include "platform/run_files.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

namespace {

using test_support::TempDir;
using test_support::write_file;

TEST(RunFiles, OnlyRecordedFilesAreRemoved) {
  TempDir dir;
  const std::string ours = dir.file("ours.tmp");
  const std::string users = dir.file("notes.txt");
  write_file(ours, "x");
  write_file(users, "keep");
  run_file_add(ours);

  EXPECT_FALSE(run_file_remove(users));
  EXPECT_TRUE(std::filesystem::exists(users));
  EXPECT_TRUE(run_file_remove(ours));
  EXPECT_FALSE(std::filesystem::exists(ours));
  EXPECT_FALSE(run_file_owned(ours));
}

TEST(RunFiles, ForgottenFilesStayAndRemoveAllTakesFilesBeforeTheirDirectory) {
  TempDir dir;
  const std::string sub = dir.file("work");
  std::filesystem::create_directory(sub);
  run_file_add(sub);
  const std::string inside = sub + "/page.tif";
  write_file(inside, "x");
  run_file_add(inside);
  const std::string kept = dir.file("out.pdf");
  write_file(kept, "pdf");
  run_file_add(kept);
  run_file_forget(kept);

  run_files_remove_all();
  EXPECT_FALSE(std::filesystem::exists(sub));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

// A file made through the record is recorded; an existing one is never
// replaced.
TEST(RunFilesTest, CreateMakesAndRecordsOrRefusesAnExistingFile) {
  TempDir dir;
  const std::string made = dir.file("made.tif");
  int fd = run_file_create(made, O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(run_file_owned(made));
  EXPECT_LT(run_file_create(made, O_WRONLY | O_CLOEXEC, 0600), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(run_file_remove(made));
  EXPECT_FALSE(std::filesystem::exists(made));
}

// Once closed, the record removes a file as soon as it is recorded: a
// thread still at work while the process ends leaves nothing behind. (In a
// child process: closing is for good.)
TEST(RunFilesTest, ClosedRecordRemovesLateFilesAtOnce) {
  TempDir dir;
  const std::string early = dir.file("early.tif");
  const std::string late = dir.file("late.tif");
  EXPECT_EXIT(
      {
        write_file(early, "x");
        run_file_add(early);
        run_files_close();
        bool early_gone = !std::filesystem::exists(early);
        write_file(late, "y");
        run_file_add(late);
        bool refused = run_file_create(dir.file("later.tif"), O_WRONLY, 0600) < 0 && errno == ECANCELED;
        _exit(early_gone && refused && !std::filesystem::exists(late) && !std::filesystem::exists(dir.file("later.tif"))
                  ? 0
                  : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

#include "platform/run_files.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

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

}  // namespace

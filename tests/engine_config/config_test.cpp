// Configuration keys: looked up in the per-user configuration directory,
// then beside the engine, else the code's default; never written by a read.
#include "engine/run/config.h"
#include "engine/run/jobs.h"
#include "platform/locations.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <stdlib.h>
#include <vector>

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // Records the current value (nullopt when unset) before changing it, so a name set twice in one
  // test is saved twice.
  void set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Restores in reverse order so that, for a name set more than once, the value from before the
  // first set is the one left in place.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Collects the full path of every entry below dir; comparing two results shows any file or
// directory a call created.
std::set<std::string> tree(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(e.path().string());
  return names;
}

TEST(Config, DirectoryFollowsXdgConfigHomeElseHome) {
  TempDir dir;
  ScopedEnv env;
  // The trailing slash must not produce a doubled separator: "/xdg/" plus "lumetra" is expected as
  // "/xdg/lumetra".
  env.set("XDG_CONFIG_HOME", (dir.path().string() + "/xdg/").c_str());
  EXPECT_EQ(config_directory(), dir.path().string() + "/xdg/lumetra");
  env.set("HOME", (dir.path().string() + "/home").c_str());
  // An empty or relative XDG_CONFIG_HOME is treated as unusable, so the lookup falls back to HOME
  // plus ".config".
  for (const char* unusable : {"", "relative/dir"}) {
    env.set("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(config_directory(), dir.path().string() + "/home/.config/lumetra") << unusable;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "home")) << "a lookup creates nothing";
}

TEST(Config, UserFileFirstThenDefaultAndNothingIsWritten) {
  TempDir dir;
  ScopedEnv env;
  env.set("XDG_CONFIG_HOME", dir.path().c_str());
  fs::create_directory(dir.path() / "lumetra");
  const std::string ini = dir.file("lumetra/config.ini");
  const std::string content = "[Format]\ndcx=-from-user\nLongValue=abcdefgh\n";
  write_file(ini, content);
  const auto files = tree(dir.path());

  // The value passed in acts as the default and is replaced only when a file has the key.
  std::string value = "-compress Group4 -density 200x200";
  EXPECT_EQ(read_config_value("dcx", &value), 1);
  EXPECT_EQ(value, "-from-user");
  value = "the default";
  // A key found in no file still returns 1 and leaves the default untouched.
  EXPECT_EQ(read_config_value("KeyInNoFileAtAll", &value), 1);
  EXPECT_EQ(value, "the default");
  // A five-byte buffer holds four characters and the terminator, so "abcdefgh" is cut to "abcd".
  char buffer[5] = "4";
  EXPECT_EQ(read_config_value("LongValue", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "abcd");
  // A null key or a null destination returns 0.
  EXPECT_EQ(read_config_value(nullptr, &value), 0);
  EXPECT_EQ(read_config_value("dcx", nullptr, 4), 0);

  EXPECT_EQ(read_file(ini), content);
  EXPECT_EQ(tree(dir.path()), files);
  EXPECT_FALSE(fs::exists(engine_directory() + "/config.ini") &&
               read_file(engine_directory() + "/config.ini").find("KeyInNoFileAtAll") != std::string::npos)
      << "a read writes nothing beside the program";
}

TEST(Jobs, EnvironmentThenConfigurationThenProcessors) {
  struct Case {
    const char* text;
    int jobs;
  } cases[] = {{"1", 1}, {" 8 ", 8}, {"64", 64}, {"0", 0}, {"65", 0}, {"-2", 0}, {"2x", 0}, {"", 0}, {"99999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(jobs_parse(c.text), c.jobs) << c.text;
  EXPECT_EQ(jobs_parse(nullptr), 0);

  TempDir dir;
  ScopedEnv env;
  env.set("XDG_CONFIG_HOME", dir.path().c_str());
  // With the variable unset and no file, the processor count is used.
  env.set(kJobsVariable, nullptr);
  EXPECT_EQ(jobs_in_flight(), jobs_processors());
  EXPECT_GE(jobs_processors(), 1);
  fs::create_directories(dir.path() / "lumetra");
  write_file(dir.path() / "lumetra" / "config.ini", "[Format]\nJobs=3\n");
  EXPECT_EQ(jobs_in_flight(), 3);
  env.set(kJobsVariable, "5");
  EXPECT_EQ(jobs_in_flight(), 5);
  env.set(kJobsVariable, "many");
  // The order of precedence is a usable variable, then the file's Jobs key, then the processor
  // count.
  EXPECT_EQ(jobs_in_flight(), 3) << "an unusable variable leaves the configuration in charge";
}

}  // namespace

// A program directory laid out like an installation, for running the engine
// as a user would: a private copy of the engine in dir/bin (its config.ini
// and the programs it starts are the test's), the companions it needs beside
// it, and a data root dir/root of its own. Nothing else is made in dir, so
// a test may look at everything a run leaves there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// The path of a program or library of this build ("vorlent", "kernel",
// "libImgDll.so", ...): the directory every build output lands in.
std::string built_file(const std::string& name);

class EngineSandbox {
 public:
  // Lays out dir/bin with a copy of the engine, and dir/root.
  explicit EngineSandbox(const std::string& prefix = "lumetra-engine");

  // Puts the built file name (a stand-in from tools/, a library) beside the
  // engine: linked, or copied when the test changes or moves it.
  bool add_companion(const std::string& name, bool copy = false);
  // Writes the engine's configuration file beside it.
  bool config(const std::string& text) const;

  const TempDir& dir() const { return dir_; }
  // A path inside the sandbox's directory.
  std::string file(const std::string& name) const { return dir_.file(name); }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string bin(const std::string& name = "") const { return dir_.file(name.empty() ? "bin" : "bin/" + name); }
  std::string engine() const { return bin("vorlent"); }
  std::string root() const { return dir_.file("root"); }

  // The environment entries every run gets: the data root.
  std::vector<std::string> env() const;

  // Runs the engine copy with args; options.env is added to env().
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) const;
  // Runs the engine copy; standard output and error (together) go to
  // messages when given. Returns the exit code, kRunTimedOut when it was
  // killed after limit_ms.
  int run(const std::vector<std::string>& args, std::string* messages, int limit_ms = 0) const;

 private:
  TempDir dir_;
};

}  // namespace test_support

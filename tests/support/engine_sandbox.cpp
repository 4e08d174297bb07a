/*
 * Lays out a private installation of the engine and runs it there. The constructor makes dir/bin
 * and dir/root and copies the built engine into bin. add_companion and config then put other built
 * files and a config.ini beside it. Both run overloads put the engine path before the arguments
 * and LUMETRA_ROOT=dir/root before the test's own environment entries, then hand everything to
 * run_program.
 */
#include "tests/support/engine_sandbox.h"

#include <filesystem>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace test_support {

std::string built_file(const std::string& name) { return std::string(LUMETRA_BUILD_BIN_DIR) + "/" + name; }

EngineSandbox::EngineSandbox(const std::string& prefix) : dir_(prefix) {
  // Errors from creating directories, copying and setting permissions are not checked here. A copy
  // that failed shows up only when a later run cannot start the engine.
  for (const char* sub : {"bin", "root"}) fs::create_directories(dir_.path() / sub);
  // A copy, not a link: the engine finds its companions beside its own
  // resolved path.
  std::error_code ec;
  fs::copy_file(built_file("vorlent"), engine(), ec);
  fs::permissions(engine(), fs::perms::owner_all, fs::perm_options::add, ec);
}

bool EngineSandbox::add_companion(const std::string& name, bool copy) {
  std::error_code ec;
  // Only the file name is kept, so "sub/libX.so" would land as bin/libX.so.
  const std::string target = bin(fs::path(name).filename().string());
  if (copy) {
    // A copy overwrites an existing file, so a test may add the same companion again. The symlink
    // branch fails when the target already exists and then returns false.
    fs::copy_file(built_file(name), target, fs::copy_options::overwrite_existing, ec);
  } else {
    fs::create_symlink(built_file(name), target, ec);
  }
  return !ec;
}

bool EngineSandbox::config(const std::string& text) const { return write_file(bin("config.ini"), text); }

std::vector<std::string> EngineSandbox::env() const { return {"LUMETRA_ROOT=" + root()}; }

RunResult EngineSandbox::run(const std::vector<std::string>& args, RunOptions options) const {
  std::vector<std::string> argv = {engine()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment = env();
  // The sandbox entries come first, followed by the test's own entries.
  environment.insert(environment.end(), options.env.begin(), options.env.end());
  options.env = environment;
  return run_program(argv, options);
}

int EngineSandbox::run(const std::vector<std::string>& args, std::string* messages, int limit_ms) const {
  RunOptions options;
  options.merge_output = true;
  options.capture = messages != nullptr;
  options.limit_ms = limit_ms;
  RunResult result = run(args, options);
  if (messages != nullptr) messages->append(result.out);
  // A run that was killed at limit_ms is reported as kRunTimedOut, not as its exit code.
  return result.timed_out ? kRunTimedOut : result.exit_code;
}

}  // namespace test_support

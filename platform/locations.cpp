// Data root and program location.
#include "platform/locations.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

std::string home_directory() {
  const char* home = getenv("HOME");
  // An empty HOME counts as unset and falls through to the password database.
  if (home && *home) return home;
  // The reentrant form: pages prepared on several threads read the
  // configuration, and with it this, at once.
  struct passwd entry;
  struct passwd* found = nullptr;
  // The entry's strings are stored in this buffer; when they do not fit, getpwuid_r fails and
  // "/tmp" is returned.
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/tmp";
}

}  // namespace

std::string data_root() {
  std::string root;
  const char* explicit_root = getenv("LUMETRA_ROOT");
  const char* xdg = getenv("XDG_DATA_HOME");
  // LUMETRA_ROOT is taken as given, while XDG_DATA_HOME is used only when it is absolute.
  if (explicit_root && *explicit_root) {
    root = explicit_root;
  } else if (xdg && *xdg == '/') {
    root = std::string(xdg) + "/lumetra";
  } else {
    root = home_directory() + "/.local/share/lumetra";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::error_code ec;
  // Errors land in ec and are ignored, so the path is returned even when it could not be created.
  std::filesystem::create_directories(root, ec);
  return root;
}

std::string config_directory() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::string directory = xdg && *xdg == '/' ? std::string(xdg) : home_directory() + "/.config";
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  // The check keeps a root of "/" from giving "//lumetra".
  return directory == "/" ? "/lumetra" : directory + "/lumetra";
}

std::string user_config_directory() {
  std::string directory = config_directory();
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  return directory;
}

std::string engine_program_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string engine_directory() {
  std::string exe = engine_program_path();
  size_t slash = exe.rfind('/');
  // An empty path, from a failed read, has no slash and gives ".".
  if (slash == std::string::npos) return ".";
  // A program directly in "/" gives "/" rather than an empty string.
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

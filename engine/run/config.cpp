// The engine's configuration files.
#include "engine/run/config.h"

#include "common/profile.h"
#include "platform/locations.h"

#include <cstring>

// Lookup order: the per-user configuration directory first, then the engine's directory; neither
// path is checked for existence here.
std::vector<std::string> config_file_paths(const std::string& name) {
  return {config_directory() + "/" + name, engine_directory() + "/" + name};
}

std::string config_lookup(const std::string& name, const std::string& section, const std::string& key,
                          const std::string& default_value) {
  // The last place is read first, so that each earlier one overrides it.
  std::vector<std::string> paths = config_file_paths(name);
  std::string value = default_value;
  // Each read takes the value so far as its default, so the per-user file wins when both have the
  // key: engine file Jobs=4 and user file Jobs=2 give "2".
  for (auto path = paths.rbegin(); path != paths.rend(); ++path) value = profile_get_string(*path, section, key, value);
  return value;
}

int read_config_value(const char* key, std::string* value) {
  if (!key || !*key || !value) return 0;
  *value = config_lookup("config.ini", "Format", key, *value);
  return 1;
}

int read_config_value(const char* key, char* buffer, size_t size) {
  if (!key || !*key || !buffer || size == 0) return 0;
  // The buffer's text, at most size - 1 bytes, is the default; strnlen stops there even if no
  // terminator is found.
  std::string value(buffer, strnlen(buffer, size - 1));
  read_config_value(key, &value);
  // Cut so the terminator fits: size 8 and value "abcdefghij" leave "abcdefg".
  size_t length = value.size() < size - 1 ? value.size() : size - 1;
  memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return 1;
}

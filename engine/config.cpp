// The engine's configuration file.
#include "engine/config.h"

#include "common/profile.h"
#include "platform/locations.h"

#include <cstring>

std::string config_file_path() {
  return engine_directory() + "/config.ini";
}

int read_config_value(const char* key, std::string* value) {
  if (!key || !*key || !value) return 0;
  std::string path = config_file_path();
  *value = profile_get_string(path, "Format", key, *value);
  profile_set_string(path, "Format", key, *value);
  return 1;
}

int read_config_value(const char* key, char* buffer, size_t size) {
  if (!key || !*key || !buffer || size == 0) return 0;
  // strnlen stops at size - 1, so a buffer without a terminator is not read past its end.
  std::string value(buffer, strnlen(buffer, size - 1));
  read_config_value(key, &value);
  // The value is cut to size - 1 bytes and always terminated. With size 4, "abcdef" becomes "abc".
  size_t length = value.size() < size - 1 ? value.size() : size - 1;
  memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return 1;
}

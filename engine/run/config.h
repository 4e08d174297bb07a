// The engine's configuration files ("config.ini", section "Format", and
// "bookmark.ini"). Each is looked for in the per-user configuration directory
// first, then beside the engine; a key found in neither has the code's
// default. They are only read: nothing here writes them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The paths of the configuration file `name`, in lookup order.
std::vector<std::string> config_file_paths(const std::string& name);

// The value of key in section of the configuration file `name`, from the
// first file in lookup order that has it; default_value when none has.
std::string config_lookup(const std::string& name, const std::string& section, const std::string& key,
                          const std::string& default_value);

// Reads key of section "Format" of "config.ini" into buffer (size bytes),
// which holds the default on entry and the value on return (cut to size - 1
// bytes). Returns 1, or 0 when the key or the buffer is missing.
int read_config_value(const char* key, char* buffer, size_t size);

// The same for a std::string holding the default on entry.
int read_config_value(const char* key, std::string* value);

// The engine's configuration file: "config.ini" beside the engine, section
// "Format".
#pragma once

#include <cstddef>
#include <string>

// The path of the configuration file.
std::string config_file_path();

// Reads key into buffer (size bytes), which holds the default on entry and
// the value on return (cut to size - 1 bytes), then writes the value back
// under the same key, so that every key asked for is in the file afterwards.
// Returns 1, or 0 when the key or the buffer is missing.
int read_config_value(const char* key, char* buffer, size_t size);

// The same for a std::string holding the default on entry.
int read_config_value(const char* key, std::string* value);

// Where the system keeps its files.
#pragma once

#include <string>

// The data root: $LUMETRA_ROOT when set, else $XDG_DATA_HOME/lumetra, else
// ~/.local/share/lumetra. Created (with its parents) when missing. No
// trailing "/".
std::string data_root();

// The per-user configuration directory: $XDG_CONFIG_HOME/lumetra when that
// variable holds an absolute path, else ~/.config/lumetra. Not created: it
// is only read from here. No trailing "/".
std::string config_directory();

// The full path of the running program, or "" when it cannot be read.
std::string engine_program_path();

// The directory of the running program (where its companion programs,
// libraries and configuration files live). No trailing "/".
std::string engine_directory();

// config_directory(), created (with its parents) when missing: for programs
// that write their settings there.
std::string user_config_directory();

// Profile (INI) files: "[section]" lines followed by "key=value" lines.
// Section and key names compare without regard to case; values are trimmed.
// Every write replaces the whole file atomically (temporary file in the same
// directory, renamed over the original), so a crash never leaves half a file.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The value of key in section, or default_value when the file, the section or
// the key is missing.
std::string profile_get_string(const std::string& path, const std::string& section, const std::string& key,
                               const std::string& default_value);

// The value read as a decimal integer from its leading digits (an optional
// sign first); default_value when the key is missing or has no leading digits.
int profile_get_int(const std::string& path, const std::string& section, const std::string& key, int default_value);

// Sets key in section to value. A missing key is added at the end of its
// section, a missing section is appended at the end of the file, and a
// missing file is created (with its directory). Returns false when the file
// could not be written; the original is then left as it was.
bool profile_set_string(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

bool profile_set_int(const std::string& path, const std::string& section, const std::string& key, int value);

// Sets every key of entries in section with one rewrite of the file, in
// order, as profile_set_string would one by one. Writes nothing and returns
// false when an entry cannot be written.
bool profile_set_strings(const std::string& path, const std::string& section,
                         const std::vector<std::pair<std::string, std::string>>& entries);

// Every key line named key inside a section, in file order, as the name of
// its section and its trimmed value: one read of the file for the lookups
// of many sections (profile_get_string gives the first entry of a section).
std::vector<std::pair<std::string, std::string>> profile_get_key_everywhere(const std::string& path,
                                                                            const std::string& key);

// Every key line of section (of every section of that name), in file order,
// as name and trimmed value; a key read with profile_get_string is the first
// entry of its name here.
std::vector<std::pair<std::string, std::string>> profile_get_section(const std::string& path,
                                                                     const std::string& section);

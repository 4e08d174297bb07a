// Profile (INI) file reader and writer.
#include "common/profile.h"

#include "common/file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The characters trimmed from names and values: space, tab, carriage return, newline, form feed
// and vertical tab.
const char* const kBlanks = " \t\r\n\f\v";

// A text of only blanks gives an empty string, since find_first_not_of returns npos.
std::string text_trim(const std::string& text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The size check comes first, so strncasecmp only compares equal lengths: "Abc" matches "abc" but
// not "abcd".
bool name_equal(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// One line of the file as it is kept for rewriting.
struct ProfileLine {
  // Blank lines, comments, unclosed section headers and lines without '=' stay kOther; they are
  // kept only to be written back unchanged.
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string text;   // the line as read, without its line end
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed
};

ProfileLine line_parse(const std::string& raw) {
  ProfileLine line;
  line.text = raw;
  // One trailing carriage return is dropped, so CRLF files parse. Because lines_store adds only
  // "\n", a rewritten file has LF line ends.
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  std::string trimmed = text_trim(line.text);
  // A line starting with ';' is a comment.
  if (trimmed.empty() || trimmed[0] == ';') return line;
  if (trimmed[0] == '[') {
    // Text after the first ']' is ignored: "[a]b" names section "a". A '[' line with no ']' is
    // kOther, even when it holds an '='.
    size_t close = trimmed.find(']');
    if (close != std::string::npos) {
      line.kind = ProfileLine::kSection;
      line.name = text_trim(trimmed.substr(1, close - 1));
    }
    return line;
  }
  // The first '=' splits the line, so "k=a=b" has value "a=b". "=v" gives a key with an empty
  // name, which no trimmed lookup of a non-empty key matches.
  size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return line;
  line.kind = ProfileLine::kKey;
  line.name = text_trim(trimmed.substr(0, equals));
  line.value = text_trim(trimmed.substr(equals + 1));
  return line;
}

// A missing or unreadable file gives no lines; reading and setting then behave as for an empty
// file. Binary mode keeps the carriage returns for line_parse to strip. A last line without a line
// end is still read.
std::vector<ProfileLine> file_load(const std::string& path) {
  std::vector<ProfileLine> lines;
  std::ifstream in(path, std::ios::binary);
  std::string raw;
  while (std::getline(in, raw)) lines.push_back(line_parse(raw));
  return lines;
}

// Index of the key line of key inside section, or -1.
long key_find(const std::vector<ProfileLine>& lines, const std::string& section, const std::string& key) {
  // Keys before the first section header never match. A section name that appears twice is
  // searched in both places, and the first match in file order wins.
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == ProfileLine::kSection) {
      inside = name_equal(lines[i].name, section);
    } else if (inside && lines[i].kind == ProfileLine::kKey && name_equal(lines[i].name, key)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

bool text_has_line_end(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Writes text to a temporary file beside path and renames it over path.
bool file_replace(const std::string& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::path directory = std::filesystem::path(path).parent_path();
  // Errors here are ignored; if the directory could not be made, file_replace_begin fails instead.
  if (!directory.empty()) std::filesystem::create_directories(directory, ec);

  FileReplace replace;
  if (!file_replace_begin(path, &replace)) return false;
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    // write may store fewer bytes than asked, so the loop continues from where it stopped. EINTR
    // retries, and a return of 0 counts as failure so the loop cannot spin.
    ssize_t written = write(replace.fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      file_replace_discard(&replace);
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return file_replace_commit(&replace);
}

}  // namespace

std::string profile_get_string(const std::string& path, const std::string& section, const std::string& key,
                               const std::string& default_value) {
  std::vector<ProfileLine> lines = file_load(path);
  // Section and key are trimmed like the names stored by line_parse; the value is already trimmed.
  long index = key_find(lines, text_trim(section), text_trim(key));
  return index < 0 ? default_value : lines[static_cast<size_t>(index)].value;
}

int profile_get_int(const std::string& path, const std::string& section, const std::string& key, int default_value) {
  // A missing key gives an empty text, which fails the digit test below and returns default_value.
  std::string text = profile_get_string(path, section, key, std::string());
  const char* p = text.c_str();
  bool negative = false;
  // At most one sign is read; "+-5" or "-" alone then fails the digit test.
  if (*p == '-' || *p == '+') negative = (*p++ == '-');
  if (*p < '0' || *p > '9') return default_value;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Capping at INT_MAX + 1 stops a long digit string from overflowing long long. That value
    // still allows INT_MIN after negation, while positive values are capped to INT_MAX below. For
    // example, "-99999999999" gives INT_MIN and "99999999999" gives INT_MAX; "12abc" gives 12.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

namespace {

// Sets key in section within the loaded lines. False when a name or the
// value could not be written as one line.
bool lines_set(std::vector<ProfileLine>& lines, const std::string& section_name, const std::string& key_name,
               const std::string& value_text) {
  std::string section = text_trim(section_name);
  std::string key = text_trim(key_name);
  std::string value = text_trim(value_text);
  // A line end inside a name or value would add lines of its own to the file.
  if (section.empty() || key.empty() || key.find('=') != std::string::npos || section.find(']') != std::string::npos ||
      text_has_line_end(section) || text_has_line_end(key) || text_has_line_end(value)) {
    return false;
  }

  std::string entry = key + "=" + value;
  long index = key_find(lines, section, key);
  if (index >= 0) {
    // Only the first matching line is changed, and its text is rewritten whole as key=value, so
    // spacing around '=' in the original line is not kept.
    lines[static_cast<size_t>(index)].text = entry;
    lines[static_cast<size_t>(index)].value = value;
    return true;
  }
  // After the last key of the section, or a new section at the end.
  long section_line = -1;
  long insert_at = -1;
  // Only the first section of that name is used. insert_at moves past each of its key lines, so
  // the new key follows the section's last key and goes before any blank or comment lines that
  // come after it.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == ProfileLine::kSection) {
      // section_line and insert_at are set together, so this stops at the first header after the
      // section was found.
      if (section_line >= 0 && insert_at >= 0) break;
      if (name_equal(lines[i].name, section) && section_line < 0) {
        section_line = static_cast<long>(i);
        insert_at = static_cast<long>(i) + 1;
      }
    } else if (section_line >= 0 && lines[i].kind == ProfileLine::kKey) {
      insert_at = static_cast<long>(i) + 1;
    }
  }
  // The entry is parsed rather than built by hand, so its kind, name and value match what a later
  // read of the file would give.
  ProfileLine line = line_parse(entry);
  if (insert_at >= 0) {
    lines.insert(lines.begin() + insert_at, line);
  } else {
    // With no such section, the header and key are appended at the end of the file.
    lines.push_back(line_parse("[" + section + "]"));
    lines.push_back(line);
  }
  return true;
}

bool lines_store(const std::string& path, const std::vector<ProfileLine>& lines) {
  std::string text;
  // Every line gets a "\n", so a file whose last line had none gains one.
  for (const ProfileLine& line : lines) text += line.text + "\n";
  return file_replace(path, text);
}

}  // namespace

bool profile_set_string(const std::string& path, const std::string& section_name, const std::string& key_name,
                        const std::string& value_text) {
  std::vector<ProfileLine> lines = file_load(path);
  // Short-circuit: when lines_set refuses a name or value, nothing is written and the file stays
  // as it was.
  return lines_set(lines, section_name, key_name, value_text) && lines_store(path, lines);
}

bool profile_set_strings(const std::string& path, const std::string& section,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<ProfileLine> lines = file_load(path);
  for (const auto& [key, value] : entries) {
    // Entries are applied in order to the same lines, so a key given twice ends with its last
    // value; any refused entry returns before the store, leaving the file untouched.
    if (!lines_set(lines, section, key, value)) return false;
  }
  return lines_store(path, lines);
}

std::vector<std::pair<std::string, std::string>> profile_get_section(const std::string& path,
                                                                     const std::string& section_name) {
  const std::string section = text_trim(section_name);
  std::vector<std::pair<std::string, std::string>> entries;
  bool inside = false;
  // Every section of the matching name contributes, in file order, and a key that appears twice is
  // listed twice.
  for (const ProfileLine& line : file_load(path)) {
    if (line.kind == ProfileLine::kSection) {
      inside = name_equal(line.name, section);
    } else if (inside && line.kind == ProfileLine::kKey) {
      entries.emplace_back(line.name, line.value);
    }
  }
  return entries;
}

std::vector<std::pair<std::string, std::string>> profile_get_key_everywhere(const std::string& path,
                                                                            const std::string& key_name) {
  const std::string key = text_trim(key_name);
  std::vector<std::pair<std::string, std::string>> entries;
  const ProfileLine* section = nullptr;
  // The lines are kept in a named local that the loop does not change, so the section pointer
  // taken below stays valid. Keys before the first section header are skipped, because section is
  // still null.
  const std::vector<ProfileLine> lines = file_load(path);
  for (const ProfileLine& line : lines) {
    if (line.kind == ProfileLine::kSection) {
      section = &line;
    } else if (section && line.kind == ProfileLine::kKey && name_equal(line.name, key)) {
      entries.emplace_back(section->name, line.value);
    }
  }
  return entries;
}

bool profile_set_int(const std::string& path, const std::string& section, const std::string& key, int value) {
  // The value is stored as std::to_string's decimal text, which profile_get_int reads back.
  return profile_set_string(path, section, key, std::to_string(value));
}

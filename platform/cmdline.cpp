// Command-line splitting and quoting.
#include "platform/cmdline.h"

std::vector<std::string> cmdline_split(const std::string& command_line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  const size_t n = command_line.size();
  for (;;) {
    while (i < n && (command_line[i] == ' ' || command_line[i] == '\t')) ++i;
    if (i >= n) break;

    std::string argument;
    bool quoted = false;
    while (i < n) {
      char c = command_line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t count = 0;
        while (i < n && command_line[i] == '\\') {
          ++count;
          ++i;
        }
        // Backslashes matter only before a quote: three followed by a quote give one backslash and
        // a literal quote, four give two backslashes and leave the quote to toggle quoting.
        if (i < n && command_line[i] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument += '"';
            ++i;
          }
          // With an even count the quote is handled by the next round.
        } else {
          argument.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, two quotes give one literal quote and quoting stays on.
        if (quoted && i + 1 < n && command_line[i + 1] == '"') {
          argument += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      argument += c;
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

// Quoted so that cmdline_split reads it back as one argument: a\"b becomes "a\\\"b", which splits
// back to a\"b.
std::string cmdline_quote_always(const std::string& argument) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Double the backslashes before a quote and escape the quote itself.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled as well.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string cmdline_quote(const std::string& argument) {
  // Returned as it is only when non-empty and free of space, tab, newline, vertical tab and quote;
  // an empty argument becomes "".
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  return cmdline_quote_always(argument);
}

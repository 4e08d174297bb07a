// Command lines as one string, split into arguments and quoted by the Windows
// rules, so that a command line built here means the same on either system:
//  - blanks and tabs outside double quotes separate arguments;
//  - 2n backslashes and a quote give n backslashes, and the quote toggles
//    quoting; 2n+1 backslashes and a quote give n backslashes and a literal
//    quote; backslashes not before a quote are literal;
//  - inside quotes, "" gives a literal quote and quoting goes on.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> cmdline_split(const std::string& command_line);

// The argument as it must be written so that cmdline_split gives it back as
// one argument, unchanged. Plain arguments stay as they are.
std::string cmdline_quote(const std::string& argument);

// Like cmdline_quote, but always in double quotes (for paths, which the
// command lines of this system always quote).
std::string cmdline_quote_always(const std::string& argument);

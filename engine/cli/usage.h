// What the engine tells a person who runs it by hand: the usage summary
// (vorlent with no arguments, -h alone, --help), the product line
// (--version) and the one-line reasons for unusable command lines.
#pragma once

#include <cstdio>

// Writes the usage summary: the command form and the table of options.
void usage_write(FILE* stream);

// Writes the product line.
void version_write(FILE* stream);

struct MessageSink;

// Writes "vorlent: REASON" and a pointer to --help on the message stream,
// as one line.
void usage_error(MessageSink* messages, const char* reason);

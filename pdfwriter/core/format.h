// The library's own formatter, shared by out_printf and error reports.
#pragma once

#include <cstdarg>
#include <cstddef>

struct PdfDoc;

// Receives the expanded text piece by piece.
typedef void (*FormatSink)(void* context, const char* bytes, size_t length);

// Expands format with args: %d %ld %X %lX %c %s %f %%, an optional 0 flag and
// a width. Reals get `digits` decimals at most. Problems (an unknown
// conversion, a real too large) are reported to doc when it is non-null.
void format_expand(PdfDoc* doc, int digits, const char* format, va_list args, FormatSink sink, void* context);

// Expands into out (size bytes, always NUL-terminated, cut when too long);
// returns the length written.
size_t format_to_buffer(int digits, char* out, size_t size, const char* format, va_list args);

// Same as format_to_buffer, with the values given directly.
size_t format_text(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

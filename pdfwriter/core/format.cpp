// Number and text formatting for the output: integers, hexadecimal and reals
// with at most `digits` decimals, trailing zeros dropped. No allocation and
// no locale: a PDF always wants '.' as the decimal point.
#include "pdfwriter/core/format.h"

#include <cmath>
#include <cstring>

#include "pdfwriter/core/pdf_internal.h"

namespace {

// Digit characters for every base up to 16, so decimal output uses its first ten.
const char hex_digits[] = "0123456789ABCDEF";
// Indexed by the decimal count, which real_format clamps to 0 through 6.
const long powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
// Largest magnitude a real may have: above it %f reports the value and real_format writes this
// limit instead.
constexpr double real_max = 2147483647.0;

// Writes the digits of value in the given base right-aligned into a
// 32-byte scratch area; returns the start.
char* digits_write(unsigned long value, unsigned base, char* end) {
  // The do-while writes at least one digit, so zero comes out as "0"; 32 bytes hold any unsigned
  // long in base 10 or 16.
  char* p = end;
  do {
    *--p = hex_digits[value % base];
    value /= base;
  } while (value);
  return p;
}

// Integer with sign, width and padding: the width counts digits only, the
// padding goes between sign and digits, and zero is max(width, 1) zeros.
void integer_expand(bool negative, unsigned long magnitude, unsigned base, int width, char pad, FormatSink sink,
                    void* context) {
  char scratch[32];
  char* end = scratch + sizeof scratch;
  // Zero is padded with zeros and never signed: width 3 gives "000" whatever the flag.
  if (magnitude == 0) {
    pad = '0';
    negative = false;
  }
  char* start = digits_write(magnitude, base, end);
  int count = static_cast<int>(end - start);
  // The sign comes before the padding: -5 with width 3 and space padding gives "-  5".
  if (negative) sink(context, "-", 1);
  for (int i = count; i < width; ++i) sink(context, &pad, 1);
  sink(context, start, static_cast<size_t>(count));
}

struct BufferSink {
  char* out;
  size_t size;
  size_t used;
};

void buffer_sink(void* context, const char* bytes, size_t length) {
  auto* sink = static_cast<BufferSink*>(context);
  // One byte is kept for the terminator; once the buffer is full, further pieces are dropped.
  // Needs size of at least 1, which format_to_buffer checks.
  size_t room = sink->size - 1 - sink->used;
  if (length > room) length = room;
  std::memcpy(sink->out + sink->used, bytes, length);
  sink->used += length;
}

}  // namespace

size_t real_format(double value, int digits, char* out) {
  if (digits < 0) digits = 0;
  if (digits > 6) digits = 6;
  char* p = out;
  // NaN and magnitudes below 0.000015 print as a bare "0".
  if (std::isnan(value) || std::fabs(value) < 0.000015) {
    out[0] = '0';
    out[1] = '\0';
    return 1;
  }
  bool negative = value < 0;
  if (negative) value = -value;

  unsigned long integer;
  long fraction = 0;
  // Values of 32768 and above are rounded to whole numbers with no decimals: 40000.7 gives
  // "40001".
  if (value >= 32768) {
    // Large values are written as integers; beyond the 32-bit range they
    // are clamped (the caller reports them).
    double rounded = std::floor(value + 0.5);
    integer = static_cast<unsigned long>(rounded > real_max ? real_max : rounded);
  } else {
    double whole = std::floor(value);
    integer = static_cast<unsigned long>(whole);
    // Rounding can carry into the integer: 2.99996 with 4 digits gives fraction 10000, so the
    // result becomes "3".
    fraction = static_cast<long>(std::floor((value - whole) * powers_of_ten[digits] + 0.5));
    if (fraction >= powers_of_ten[digits]) {
      integer += 1;
      fraction = 0;
    }
  }
  // A negative value that rounds to zero, such as -0.00002 with 4 digits, is written "0", not
  // "-0".
  if (integer == 0 && fraction == 0) negative = false;

  if (negative) *p++ = '-';
  char scratch[32];
  char* end = scratch + sizeof scratch;
  char* start = digits_write(integer, 10, end);
  std::memcpy(p, start, static_cast<size_t>(end - start));
  p += end - start;
  if (fraction != 0) {
    *p++ = '.';
    // The fraction is written right-aligned with leading zeros, then trailing zeros are cut: 1.05
    // with 4 digits becomes "0500" and then "1.05". The trim stops because a non-zero fraction has
    // a non-zero digit.
    for (int i = digits - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    p += digits;
    while (p[-1] == '0') --p;
  }
  *p = '\0';
  return static_cast<size_t>(p - out);
}

// Literal text is passed on in runs between directives; each directive is parsed as an optional 0
// flag, a width and an optional l.
void format_expand(PdfDoc* doc, int digits, const char* format, va_list args, FormatSink sink, void* context) {
  const char* run = format;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      ++p;
      continue;
    }
    if (p > run) sink(context, run, static_cast<size_t>(p - run));
    ++p;
    char pad = ' ';
    if (*p == '0') {
      pad = '0';
      ++p;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') {
      // The width stops growing once it reaches 64, so a long digit run cannot overflow it.
      if (width < 64) width = width * 10 + (*p - '0');
      ++p;
    }
    bool is_long = false;
    if (*p == 'l') {
      is_long = true;
      ++p;
    }
    switch (*p) {
      case '%':
        sink(context, "%", 1);
        break;
      case 'd': {
        long value = is_long ? va_arg(args, long) : va_arg(args, int);
        // Negating in unsigned arithmetic gives the right magnitude even for the most negative
        // long.
        unsigned long magnitude =
            value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        integer_expand(value < 0, magnitude, 10, width, pad, sink, context);
        break;
      }
      case 'X': {
        unsigned long value = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        integer_expand(false, value, 16, width, pad, sink, context);
        break;
      }
      case 'c': {
        char byte = static_cast<char>(va_arg(args, int));
        sink(context, &byte, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        if (text) sink(context, text, std::strlen(text));
        break;
      }
      case 'f': {
        double value = va_arg(args, double);
        // The value is still written, clamped by real_format; reports happen only when a document
        // is given.
        if (doc && std::fabs(value) > real_max)
          error_report(doc, PDF_ERR_ARGUMENT, "number out of the range PDF readers take");
        char number[32];
        size_t length = real_format(value, digits, number);
        sink(context, number, length);
        break;
      }
      default:
        if (doc) error_report(doc, PDF_ERR_SYSTEM, "unknown output format directive");
        // A '%' at the very end of the format stops here, so the terminator is not stepped over;
        // any other unknown directive is dropped with its character.
        if (*p == '\0') return;
        break;
    }
    ++p;
    run = p;
  }
  if (p > run) sink(context, run, static_cast<size_t>(p - run));
}

size_t format_to_buffer(int digits, char* out, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  BufferSink sink{out, size, 0};
  // No document is passed, so formatting an error report cannot itself report and recurse.
  format_expand(nullptr, digits, format, args, buffer_sink, &sink);
  out[sink.used] = '\0';
  return sink.used;
}

size_t format_text(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Always 4 decimals, independent of any document's float_digits.
  size_t length = format_to_buffer(4, out, size, format, args);
  va_end(args);
  return length;
}

// Command-line options of the engine.
#include "engine/cli/options.h"

#include "engine/run/messages.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Letters whose option takes the next argument as its value. Only the second character is looked
// up, so "-output" reads as -o. Because "h" is here, "-h" also takes the argument after it.
const char kValueLetters[] = "fhxudjtakplrobn";
// Letters whose option stands alone and takes no value.
const char kFlagLetters[] = "scev";

// True when text is well-formed UTF-8.
bool text_is_utf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra;
    unsigned int code;
    // ASCII bytes stand for themselves and need no checks.
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      // A continuation byte (10xxxxxx) in lead position, or a lead byte of five or more bytes, is
      // never valid.
      return false;
    }
    // The sequence needs bytes i+1 to i+extra, so i + extra must be below size.
    if (i + extra >= text.size()) return false;  // truncated sequence
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      code = (code << 6) | (cc & 0x3F);
    }
    static const unsigned int kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // kMinimum is indexed by the count of continuation bytes and rejects overlong forms: C0 80
    // decodes to 0, below 0x80. Code points past U+10FFFF and the surrogates D800 to DFFF are
    // rejected too.
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

int number_parse(const char* text) {
  if (!text) return 0;
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  // "+" clears negative and is skipped like "-".
  if (*text == '-' || *text == '+') negative = (*text++ == '-');
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Holding the value at INT_MAX + 1 stops long long from overflowing on long digit strings. It
    // also lets "-99999999999" come out as INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  // A positive value held at INT_MAX + 1 drops back to INT_MAX, so "99999999999" gives 2147483647.
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

std::string info_text_cut(const std::string& text) {
  if (text.size() <= kInfoTextMax) return text;
  size_t cut = kInfoTextMax;
  if (text_is_utf8(text)) {
    // Step back over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  return text.substr(0, cut);
}

int next_option(int argc, char* const argv[], OptionScanner* scan) {
  scan->value = nullptr;
  if (scan->index >= argc || !argv[scan->index]) return 0;
  const char* argument = argv[scan->index];
  if (argument[0] != '-') return 0;
  char letter = argument[1];
  // A lone "-" is not an option, so it ends the options and stays as an input.
  if (letter == '\0') return 0;  // a lone "-"
  if (strchr(kValueLetters, letter)) {
    // A value option in last place gets "", but index still moves on by two.
    scan->value = scan->index + 1 < argc && argv[scan->index + 1] ? argv[scan->index + 1] : "";
    scan->index += 2;
    return letter;
  }
  if (strchr(kFlagLetters, letter)) {
    scan->index += 1;
    return letter;
  }
  // An unknown letter leaves index unchanged, so options_parse sets first_input to that argument.
  return 0;
}

int options_parse(int argc, char* const argv[], EngineOptions* options, MessageSink* messages, int* first_input) {
  EngineOptions& o = *options;
  OptionScanner scan;
  // Options are applied in command-line order, so a later repeat of a letter replaces the earlier
  // value.
  while (int letter = next_option(argc, argv, &scan)) {
    const char* value = scan.value;
    switch (letter) {
      case 'f': {
        int width = 0;
        int height = 0;
        // Both numbers must parse, and each is kept only within 10 to 24399 points. For example,
        // "-f 5x300" sets only the height.
        if (sscanf(value, "%dx%d", &width, &height) == 2) {
          if (width >= 10 && width < 24400) o.page_width = width;
          if (height >= 10 && height < 24400) o.page_height = height;
        }
        break;
      }
      case 'h':
        break;  // accepted with its value and ignored
      case 'x':
        o.ocr_on = true;
        o.ocr_language = number_parse(value);
        break;
      case 'u':
        o.producer = info_text_cut(value);
        break;
      case 'd':
        o.creator = info_text_cut(value);
        break;
      case 'j':
        o.subject = info_text_cut(value);
        break;
      case 't':
        o.title = info_text_cut(value);
        break;
      case 'a':
        o.author = info_text_cut(value);
        break;
      case 'k':
        o.keywords = info_text_cut(value);
        break;
      case 'p':
        o.append = true;
        o.append_position = number_parse(value);
        break;
      case 'l':
        message_open_log(messages, value);
        break;
      case 'r':
        o.resolution = number_parse(value);
        // -1 and every larger value are accepted; anything below -1 ends the parse with exit code
        // 1.
        if (o.resolution < -1) {
          engine_message(messages, "Set resolution error.\n");
          return 1;
        }
        break;
      case 'o':
        o.output_given = true;
        o.output_path = value;
        break;
      case 'b': {
        int number = number_parse(value);
        // Every -b resets the first page number, so only the numbered mode keeps its own value.
        o.first_page_number = 1;
        if (number == -1) {
          o.bookmark_mode = BOOKMARK_NONE;
        } else if (number == -2) {
          o.bookmark_mode = BOOKMARK_FROM_INI;
        } else if (number == -3) {
          o.bookmark_mode = BOOKMARK_FILE_NAME;
        } else {
          o.bookmark_mode = BOOKMARK_NUMBERED;
          o.first_page_number = number;
        }
        break;
      }
      case 'n':
        o.alternative_image_mode = number_parse(value);
        break;
      case 's':
        o.deskew = true;
        break;
      case 'c':
        o.despeckle = true;
        break;
      case 'v':
        o.bilevel_normalise = false;
        break;
      case 'e':
        // -e passes next_option as a known flag so that this message can be written and the parse
        // can end with 1.
        engine_message(messages, "unknown option -e\n");
        return 1;
      default:
        break;
    }
  }
  *first_input = scan.index;
  return 0;
}

// The engine's run settings, read once from the command line.
#pragma once

#include "common/product.h"
#include "platform/process.h"

#include <string>

struct MessageSink;

// Bookmark modes (carried out by the page pipeline).
enum {
  BOOKMARK_DISPLAY_NAME = 0,  // no -b: the input's display name
  BOOKMARK_NUMBERED = 1,      // "Page %d" with the page's number
  BOOKMARK_NONE = 2,          // -b -1
  BOOKMARK_FROM_INI = 3,      // -b -2: titles from "bookmark.ini"
  BOOKMARK_FILE_NAME = 4,     // -b -3: the display name without its directory
};

// Longest information text kept, in bytes (longer ones are cut).
constexpr size_t kInfoTextMax = 99;

// The run settings: made once from the command line, complete before any
// input is touched, and only read afterwards (a run's changing state, such
// as the number of the next page, is kept by the run, see conversion.h).
// A default-made record holds the defaults.
struct EngineOptions {
  int page_width = -1;                          // -f, points; -1 = off
  int page_height = -1;                         // -f, points; -1 = off
  bool ocr_on = false;                          // -x
  int ocr_language = 0;                         // -x value: 0 simplified Chinese, 1 Latin, 2 traditional Chinese
  std::string producer = LUMETRA_PRODUCT_NAME;  // -u
  std::string creator = "Lumetra Command Line software";  // -d
  std::string subject;                                    // -j
  std::string title;                                      // -t
  std::string author;                                     // -a
  std::string keywords;                                   // -k
  bool append = false;                                    // -p given
  int append_position = 1;                                // -p value: 0 before the existing pages, else after
  bool deskew = false;                                    // -s
  bool despeckle = false;                                 // -c
  int resolution = 0;                                     // -r: -1 image's own, 0 one point per pixel, N dpi
  bool output_given = false;                              // -o seen
  std::string output_path;                                // -o
  int bookmark_mode = BOOKMARK_DISPLAY_NAME;              // -b
  int first_page_number = 1;                              // -b: the number of the run's first page
  int alternative_image_mode = 1;                         // -n: 0, 1 or 2 (JBIG2)
  bool bilevel_normalise = true;                          // cleared by -v
  int child_wait_ms = process_wait_limit(60000);          // wait limit for children
};

// Scanner state kept beside the options: the index of the next argument to
// look at and the value of the option just read.
struct OptionScanner {
  int index = 1;
  const char* value = nullptr;
};

// Reads the next option: returns its letter, with scan->value set for the
// letters that take a value (the whole next argument, "" when there is none).
// Returns 0 at the end of the options: no argument left, an argument not
// beginning with "-", or an unknown letter (that argument stays where it is
// and becomes the first input).
int next_option(int argc, char* const argv[], OptionScanner* scan);

// Reads every option into *options (which holds the defaults on entry), in
// command-line order; -l opens its file as the stream of messages. Returns 0
// with *first_input set to the index of the first input argument, or the exit
// code when the command line is unusable (its message already written).
int options_parse(int argc, char* const argv[], EngineOptions* options, MessageSink* messages, int* first_input);

// A decimal integer from an optional sign and the leading digits; 0 when
// there are none (values beyond the int range are clamped).
int number_parse(const char* text);

// An information text cut to kInfoTextMax bytes; UTF-8 text is cut on a
// character boundary.
std::string info_text_cut(const std::string& text);

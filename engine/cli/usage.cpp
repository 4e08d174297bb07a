// The usage summary and the product line.
#include "engine/cli/usage.h"

#include "common/product.h"
#include "engine/run/messages.h"

namespace {

// The whole summary is one literal, so usage_write puts it out with a single fputs. Its option
// table and exit codes are plain text and do not follow options_parse by themselves, so a change
// to the options must be copied here by hand.
const char kUsage[] =
    "Usage: vorlent [options] -o output.pdf input...\n"
    "\n"
    "Turns image files into one PDF file. Inputs are image files, directories,\n"
    "wildcard patterns (scans/*.tif) or .ver list files with one path per line.\n"
    "Options come first, each a hyphen and one letter, with its value as the next\n"
    "argument:\n"
    "\n"
    "  -o path      output PDF (required); a name containing *.pdf converts each\n"
    "               input to its own PDF\n"
    "  -r integer   page sizing: -1 each image's own resolution, 0 one point per\n"
    "               pixel (default), N dots per inch\n"
    "  -f WxH       fixed page width and/or height in points\n"
    "  -b integer   bookmarks: -1 none, -2 titles from bookmark.ini, -3 file names,\n"
    "               N numbered from N; default: display names\n"
    "  -p 0|1       add the pages before (0) or after (1) those of an existing\n"
    "               output PDF\n"
    "  -s, -c       deskew, despeckle bilevel pages\n"
    "  -x 0|1|2     add an invisible OCR text layer (simplified Chinese, Latin,\n"
    "               traditional Chinese)\n"
    "  -n 0|1|2     alternative image mode for TIFF pages (2: JBIG2)\n"
    "  -v           keep bilevel TIFF pixel values as stored\n"
    "  -t -a -j -k text\n"
    "               Title, Author, Subject, Keywords\n"
    "  -d -u text   Creator, Producer\n"
    "  -l path      write progress and error lines to this file instead of\n"
    "               standard error\n"
    "\n"
    "  vorlent --help (or -h alone) shows this summary, vorlent --version the\n"
    "  product line.\n"
    "\n"
    "Exit code 0 when the run went through (inputs that cannot be converted are\n"
    "reported with [failed] and skipped), 1 when the command line is unusable, the\n"
    "output cannot be written, an input does not exist, an input is the output file\n"
    "itself or no page was converted, 128 + N when signal N ended the run. A run\n"
    "that fails leaves an existing output file as it was.\n";

}  // namespace

// The stream is flushed at once, so the summary is written out in full even if the process ends
// right after it.
void usage_write(FILE* stream) {
  fputs(kUsage, stream);
  fflush(stream);
}

void version_write(FILE* stream) {
  // LUMETRA_PRODUCT_NAME must expand to a string literal, since it is joined with "\n" when the
  // code is compiled.
  fputs(LUMETRA_PRODUCT_NAME "\n", stream);
  fflush(stream);
}

void usage_error(MessageSink* messages, const char* reason) {
  // The reason goes in through %s, so a "%" inside it is printed and never read as a format. The
  // line goes through engine_message, so after -l has opened its file it lands in that log.
  engine_message(messages, "vorlent: %s (vorlent --help shows the usage)\n", reason);
}

// One conversion: everything a run owns, handed down to every stage. Two
// conversions in one process (one after the other, or at once on two
// threads) share nothing but the process's record of created files. Within
// one conversion, the workers that prepare pages ahead read only options,
// directory and converter (whose library is locked); everything else
// belongs to the run's thread.
//
//   run_engine ─ options_parse ─> EngineOptions (read-only from then on)
//   conversion_begin ─> Conversion { doc, messages, directory, counters, converter, pages }
//   convert_input / convert_pattern / convert_list_file   (input/)
//     └ pages submitted to the run's pipeline, in input order:
//         prepared ahead on workers: split_tiff ─> page file ─> prepare_image
//                                    (prepare/) ─> image_prepare (OCR, JBIG2)
//         (a page the writer reads as it is, with no OCR or cleaning, is
//          made ready on the run's thread: no worker is woken for it)
//         placed on the run's thread: image_to_page ─> the page in doc (page/)
//   conversion_pages_finish; run_output_commit ─> the PDF in place; conversion_end
#pragma once

#include "engine/cli/options.h"
#include "engine/input/converters.h"
#include "engine/input/split_tiff.h"
#include "engine/page/page_bookmark.h"
#include "engine/run/output_guard.h"

#include <string>

struct MessageSink;
struct PagePipeline;
struct PdfDoc;

struct Conversion {
  const EngineOptions* options = nullptr;  // the run settings, never changed
  MessageSink* messages = nullptr;         // where the run's lines go
  PdfDoc* doc = nullptr;                   // the document being written
  OutputIdentity output_identity;          // the -o file: never read as an input
  std::string directory;                   // the run's private directory ("" when none could be made)
  int page_counter = 1;                    // the number the next placed page gets
  ImageConverter converter;                // the outside converter and its library
  PagePipeline* pages = nullptr;           // the pages in flight (jobs_in_flight of them at most)
  BookmarkTitles bookmark_titles;          // "bookmark.ini" as last read (run's thread)
};

// Starts a conversion into doc with options and messages: makes its private
// directory inside the process's run directory (platform/tempfile.h).
void conversion_begin(Conversion* run, const EngineOptions* options, MessageSink* messages, PdfDoc* doc);

// Places every page still in flight. Call it before the document is
// looked at or written.
void conversion_pages_finish(Conversion* run);

// Writes one message line of the run's thread in its place among the
// pages: after every page submitted so far has been placed (at once when
// none is in flight).
void conversion_message(Conversion* run, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Ends a conversion: pages still in flight are dropped (their workers
// stopped and waited for), its private directory goes with whatever is left in
// it, and its libraries are let go. The document is the caller's.
void conversion_end(Conversion* run);

// A new empty file prefix + random characters + extension in the run's
// private directory (see make_temp_name), recorded as this run's.
std::string conversion_temp_name(const Conversion* run, const char* extension, const char* prefix = "pdf");

// How the run splits a TIFF: its normalisation (-v), its private directory
// and its converter.
SplitOptions conversion_split_options(Conversion* run);

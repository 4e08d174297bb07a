// One page on its way into the document. Its preparation (conversion,
// cleaning, OCR, the replacement image, JBIG2) may run on a worker thread
// ahead of its turn; it then touches only the job and the run's read-only
// settings. Its placement runs on the run's thread in input order: the
// lines the preparation held are written, the image goes into the
// document, and the page's working files are removed.
#pragma once

#include "engine/page/ocr_layer.h"
#include "engine/page/work_dir.h"
#include "engine/run/messages.h"

#include <string>
#include <vector>

struct Conversion;

struct PageJob {
  // What the page is.
  Conversion* run = nullptr;  // read in preparation: options, directory and converter only
  std::string display;        // the name in messages and the bookmark
  int resolution = -1;        // -1 the image's own, 0 one point per pixel, N dpi
  int bookmark_mode = 0;

  // What the preparation found and made.
  std::string held;      // its lines, written when the page is placed
  MessageSink messages;  // holds into held
  bool prepared = false;  // the preparation ran to its end
  bool ready = false;     // an image to place (else its "[failed]" line is held)
  std::string given;      // the prepared page file
  std::string use;        // the image placed: given, or its replacement
  const char* use_kind = nullptr;  // the image type of use when known (file_kind_image_type), else null
  std::string replacement;  // made for the page, removed once placed (unless it is given)
  OcrPage ocr;
  WorkDir work;     // the page's working directory: OCR, replacement, JBIG2
  WorkDir scratch;  // the converters' working files ("quorrel.*") and cleaned copies
  // Files removed once the page is placed, in this order; a converter's
  // target goes with the extra images it wrote beside it ("quorrel1.jpg").
  struct Leftover {
    std::string path;
    bool extras = false;
  };
  std::vector<Leftover> leftovers;

  PageJob() = default;
  PageJob(const PageJob&) = delete;
  PageJob& operator=(const PageJob&) = delete;
  // Whatever is left of the page's files goes with it.
  ~PageJob();
};

// Sets up job for the page display_name of run.
void page_job_begin(PageJob* job, Conversion* run, const std::string& display_name, int resolution,
                    int bookmark_mode);

// Places the prepared page (run's thread): the held lines first, then the
// image (image_to_page), then the page's files go (page_job_finish). A page
// whose preparation did not end is reported "[failed]".
void page_job_place(Conversion* run, PageJob* job);

// Removes the files made for the page: the replacement, the working
// directory, then the leftovers in order and the scratch directory. Safe to
// call more than once.
void page_job_finish(PageJob* job);

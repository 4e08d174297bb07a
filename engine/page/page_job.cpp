// One page on its way into the document.
#include "engine/page/page_job.h"

#include "engine/page/image_to_page.h"
#include "engine/run/conversion.h"
#include "platform/input_file.h"
#include "platform/path.h"
#include "platform/run_files.h"

namespace {

// Most extra images a multi-image conversion is cleaned up after.
constexpr int kMaxExtraImages = 1000;

// Removes a conversion target and the further images a multi-image source
// wrote beside it ("quorrel1.jpg", ...), which the converter named after
// the target.
void target_remove(const std::string& target) {
  run_file_remove(target);
  PathParts parts = path_split(target);
  for (int k = 1; k <= kMaxExtraImages; ++k) {
    const std::string extra = parts.drive + parts.dir + parts.name + std::to_string(k) + parts.ext;
    if (!regular_file_exists(extra)) break;
    run_file_add(extra);
    run_file_remove(extra);
  }
}

}  // namespace

PageJob::~PageJob() { page_job_finish(this); }

void page_job_begin(PageJob* job, Conversion* run, const std::string& display_name, int resolution,
                    int bookmark_mode) {
  job->run = run;
  job->display = display_name;
  job->resolution = resolution;
  job->bookmark_mode = bookmark_mode;
  job->messages.held = &job->held;
  job->work.parent = run->directory;
  job->scratch.parent = run->directory;
}

void page_job_place(Conversion* run, PageJob* job) {
  message_release(run->messages, job->held);
  job->held.clear();
  if (job->ready) {
    image_to_page(run, job);
  } else if (!job->prepared) {
    engine_message(run->messages, "[failed] %s\n", job->display.c_str());
  }
  page_job_finish(job);
}

void page_job_finish(PageJob* job) {
  // A replacement found beside the page file stays.
  if (!job->replacement.empty() && job->replacement != job->given) run_file_remove(job->replacement);
  job->replacement.clear();
  work_dir_remove(&job->work);
  for (const PageJob::Leftover& leftover : job->leftovers) {
    if (leftover.extras)
      target_remove(leftover.path);
    else
      run_file_remove(leftover.path);
  }
  job->leftovers.clear();
  work_dir_remove(&job->scratch);
}

// One image file becomes one page: kind by the first bytes, the image loaded
// by the PDF writer, page geometry, bookmark, placement and clean-up.
#include "engine/page/image_to_page.h"

#include "engine/input/file_kind.h"
#include "engine/input/page_names.h"
#include "engine/page/jbig2_compress.h"
#include "engine/run/messages.h"
#include "engine/page/ocr_layer.h"
#include "engine/run/conversion.h"
#include "engine/page/page_bookmark.h"
#include "engine/page/page_job.h"
#include "engine/input/split_tiff.h"
#include "engine/page/work_dir.h"
#include "pdfwriter/pdfwriter.h"
#include "platform/input_file.h"
#include "platform/path.h"
#include "platform/run_files.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr float kDefaultDpi = 300.0f;

// Copies a file into the page's working directory (to is a name there),
// replacing what the run put there before.
bool file_copy(const std::string& from, const std::string& to) {
  if (to.empty() || !regular_file_exists(from)) return false;
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
}

// A resolution from the file is usable when 10 < r < 24400.
float usable_dpi(float r) { return (r > 10.0f && r < 24400.0f) ? r : kDefaultDpi; }

bool fixed_size_usable(int points) { return points >= 10 && points < 24400; }

}  // namespace

std::string pick_alternative_image(const std::string& file, int mode, WorkDir* work, const SplitOptions& split) {
  PathParts parts = path_split(file);
  // A replacement the OCR program left in the page's working directory
  // comes first; one beside the page file is read where it is.
  std::string candidate = work->path.empty() ? std::string() : work->path + "/" + parts.name + ".BKI";
  if (!regular_file_exists(candidate)) candidate = parts.dir + parts.name + ".BKI";
  std::string base = page_input_name(parts.name);
  if (regular_file_exists(page_marker_name(file))) {
    // The whole input replaces the page: a copy made for it.
    candidate = work_dir_file(work, parts.name + ".BKI");
    if (!file_copy(parts.dir + base + parts.ext, candidate)) run_file_remove(candidate);
  }
  const std::string candidate_name = path_split(candidate).name;

  switch (mode) {
    case 0:
      return regular_file_exists(candidate) ? candidate : std::string();
    case 1: {
      if (!regular_file_exists(candidate)) return std::string();
      // The replacement becomes a single page: its first page, split off in
      // the working directory, stands for it; further pages are dropped.
      const std::string dir = work_dir_path(work);
      if (dir.empty()) return candidate;
      const std::string page_base = dir + "/" + candidate_name + "_pg_";
      SplitResult split_result = split_tiff(candidate.c_str(), page_base.c_str(), split);
      int result = split_result.status;
      int made = split_result.pages;
      std::vector<std::string> pages;
      for (int i = 0; i < made; ++i)
        pages.push_back(work_dir_file(work, candidate_name + "_pg_" + std::to_string(i) + ".tif"));
      for (size_t i = 1; i < pages.size(); ++i) run_file_remove(pages[i]);
      if ((result == kSplitCopied || result == kSplitConverted) && !pages.empty()) return pages[0];
      if (!pages.empty()) run_file_remove(pages[0]);
      return candidate;
    }
    case 2: {
      if (!regular_file_exists(candidate)) return jbig2_compress(file, work);
      std::string copy = work_dir_file(work, candidate_name + "_pg_0.tif");
      if (!file_copy(candidate, copy)) return candidate;
      std::string compressed = jbig2_compress(copy, work);
      run_file_remove(copy);
      // Nothing compressed: the replacement itself is the page.
      return compressed == copy ? candidate : compressed;
    }
    default:
      return std::string();
  }
}

int image_prepare(PageJob* job, const char* file, const unsigned char* known_head) {
  const EngineOptions& options = *job->run->options;
  unsigned char read_head[kFileKindHeadSize];
  const unsigned char* head = known_head;
  if (!head && file && file_head_read(file, read_head)) head = read_head;
  if (!file || !head) {
    engine_message(&job->messages, "[failed] %s\n", job->display.c_str());
    return 1;
  }
  job->given = file;
  job->use = job->given;
  job->use_kind = file_kind_image_type(head);
  if (options.ocr_on) job->ocr = run_ocr(file, options.ocr_language, options.child_wait_ms, &job->work);

  if (file_kind_is_tiff(head)) {
    std::string alternative = pick_alternative_image(job->given, options.alternative_image_mode, &job->work,
                                                     conversion_split_options(job->run));
    if (!alternative.empty()) {
      job->use = alternative;
      job->use_kind = nullptr;  // found when it is placed
      job->replacement = alternative;
    }
  }
  job->ready = true;
  return 0;
}

int image_to_page(Conversion* run, PageJob* job) {
  const EngineOptions& options = *run->options;
  PdfDoc* doc = run->doc;
  const char* shown = job->display.c_str();
  const char* display_name = shown;
  const int resolution = job->resolution;
  unsigned char head[kFileKindHeadSize];
  const char* type = job->use_kind;
  if (!type && (!file_head_read(job->use.c_str(), head) || !(type = file_kind_image_type(head)))) {
    engine_message(run->messages, "[failed] %s\n", shown);
    return 1;
  }
  int image = image_open_file(doc, type, job->use.c_str(), "", 0);
  if (image < 0) {
    engine_message(run->messages, "[failed] %s\n", shown);
    return 1;
  }
  const float handle = static_cast<float>(image);

  float scale_x = 1.0f, scale_y = 1.0f;
  if (resolution == -1) {
    scale_x = 72.0f / usable_dpi(value_get(doc, "resx", handle));
    scale_y = 72.0f / usable_dpi(value_get(doc, "resy", handle));
  } else if (resolution > 0) {
    scale_x = scale_y = 72.0f / static_cast<float>(resolution);
  }
  float width = value_get(doc, "imagewidth", handle);
  float height = value_get(doc, "imageheight", handle);
  float resx = usable_dpi(value_get(doc, "resx", handle));
  float resy = usable_dpi(value_get(doc, "resy", handle));
  // Pixels that are not square keep their shape.
  if (resolution != -1 && resx != resy) scale_y *= resx / resy;
  if (fixed_size_usable(options.page_width)) scale_x = static_cast<float>(options.page_width) / width;
  if (fixed_size_usable(options.page_height)) scale_y = static_cast<float>(options.page_height) / height;

  page_begin(doc, width * scale_x, height * scale_y);
  page_bookmark_add(doc, display_name, job->bookmark_mode, run->page_counter, &run->bookmark_titles);
  run->page_counter++;
  // With OCR the scaled image gets its own graphics state and the words go
  // over it in unscaled points: drawn under the opaque image, words shown
  // with "HideOCRedText" off could not be seen.
  if (options.ocr_on) gstate_save(doc);
  coords_scale(doc, scale_x, scale_y);
  image_place(doc, image, 0, 0, 1.0f);
  if (options.ocr_on) {
    gstate_restore(doc);
    ocr_text_layer(doc, job->ocr, height, scale_x, scale_y, display_name);
  }
  engine_message(run->messages, "[OK] %s\n", shown);
  image_close(doc, image);
  page_end(doc);
  return 0;
}

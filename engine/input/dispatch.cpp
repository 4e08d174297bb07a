// Input dispatch.
#include "engine/input/dispatch.h"

#include "engine/run/config.h"
#include "engine/input/converters.h"
#include "engine/input/file_kind.h"
#include "engine/input/page_names.h"
#include "engine/run/conversion.h"
#include "engine/run/messages.h"
#include "engine/cli/options.h"
#include "engine/run/output_guard.h"
#include "engine/page/page_job.h"
#include "engine/prepare/prepare_image.h"
#include "engine/run/page_pipeline.h"
#include "engine/input/split_tiff.h"
#include "platform/directory.h"
#include "platform/input_file.h"
#include "platform/path.h"
#include "platform/progress.h"
#include "platform/run_files.h"

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Extensions of the files that a directory listing keeps.
const char* const kImageExtensions[] = {
    ".tif", ".tiff", ".emf", ".jpg", ".jpeg", ".bmp", ".GIF", ".PCD",
    ".PCX", ".PNG",  ".PSD", ".TGA", ".PIC",  ".PNM", ".PPM", ".XBM",
};

// Progress message numbers.
enum {
  kProgressLine = 1931,     // the line's path and the output path
  kProgressPercent = 1927,  // percentage done
  kProgressStep = 1932,     // 100
  kProgressDone = 2025,     // after the last line
};

// The longest list line that can be a path (PATH_MAX counts the
// terminating NUL), and how much of a longer line a message shows.
constexpr size_t kListLineMax = PATH_MAX - 1;
constexpr size_t kListLineShown = 255;

bool extension_accepted(const std::string& name) {
  for (const char* ext : kImageExtensions) {
    if (path_has_extension(name, ext)) return true;
  }
  return false;
}

// The directory of one input's page files inside the run's private
// directory, for pages that cannot go beside the input: an input of its
// own, so that two inputs of the same name in flight at once never take
// each other's page names. "" when none can be made.
std::string input_directory_make(const Conversion& run) {
  if (run.directory.empty()) return std::string();
  std::string name = run.directory + "/inputXXXXXX";
  if (!mkdtemp(name.data())) return std::string();
  run_file_add(name);
  return name;
}

// Where the page files of file may go: beside the input first, then in
// the input's own directory inside the run's private directory (a page
// name is taken there, or the input's directory cannot be written).
std::vector<std::string> page_base_candidates(const std::string& file, const std::string& own_directory) {
  std::vector<std::string> bases = {page_base_name(file)};
  if (!own_directory.empty()) bases.push_back(own_directory + "/" + path_split(file).name + "_pg_");
  return bases;
}

// The names the page files of file take beside it, whichever way its path
// is written: pages of two inputs with the same key are never in flight at
// once, so each finds the names free as it would one input after the other.
std::string page_files_key(const std::string& file) {
  PathParts parts = path_split(file);
  std::string dir = parts.drive + parts.dir;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(dir.empty() ? "." : dir, error);
  if (error) resolved = dir;
  return resolved.string() + "/" + page_base_name(parts.name + parts.ext);
}

using PageJobRef = std::shared_ptr<PageJob>;

PageJobRef page_job_new(Conversion* run, const std::string& display, int resolution, int bookmark_mode) {
  auto job = std::make_shared<PageJob>();
  page_job_begin(job.get(), run, display, resolution, bookmark_mode);
  return job;
}

// Submits a page to the run's pipeline: prepare makes it ready (ahead, on
// a worker, when pages are in flight); it is placed in input order.
void page_submit(Conversion* run, const PageJobRef& job, std::function<void()> prepare, const std::string& key = "") {
  pipeline_submit(
      run->pages,
      [job, prepare = std::move(prepare)] {
        prepare();
        job->prepared = true;
      },
      [run, job] { page_job_place(run, job.get()); }, key);
}

// Prepares page file stem + ".tif" for job; the page file, and what
// placing it leaves beside it (kOcrByProducts), go once it is placed, as
// far as this run made them: a user's files of those names stay.
void page_file_prepare(PageJob* job, const std::string& stem) {
  job->leftovers.push_back({stem + ".tif", false});
  for (const char* extension : kOcrByProducts) job->leftovers.push_back({stem + extension, false});
  prepare_image(job, (stem + ".tif").c_str());
}

// Makes page index under the first base where its name is free and can be
// made. Returns the index of that base, -1 when the page has no page file.
int page_make(TiffSplit* split, int index, const std::vector<std::string>& bases) {
  for (size_t k = 0; k < bases.size(); ++k) {
    SplitPage made = split_page_write(split, index, split_page_name(bases[k], index));
    if (made == SplitPage::kWritten) return static_cast<int>(k);
    if (made == SplitPage::kFailed) break;
  }
  return -1;
}

// A TIFF split by its pages in flight: each page takes its turn, in page
// order, to split its page file off (the split reads the input front to
// back); the last one closes it.
struct SplitTurns {
  std::mutex lock;
  std::condition_variable turn_changed;
  int next = 0;  // the page whose turn it is
  int count = 0;
  TiffSplit* split = nullptr;
  std::vector<std::string> bases;
  ~SplitTurns() { split_close(split); }
};

// Waits for page index's turn and makes its page file. Returns the index
// of the base it went under, -1 when it has none.
int split_turn_take(SplitTurns* turns, int index) {
  std::unique_lock<std::mutex> guard(turns->lock);
  turns->turn_changed.wait(guard, [turns, index] { return turns->next == index; });
  const int base = turns->split ? page_make(turns->split, index, turns->bases) : -1;
  turns->next = index + 1;
  if (turns->next >= turns->count) {
    split_close(turns->split);
    turns->split = nullptr;
  }
  guard.unlock();
  turns->turn_changed.notify_all();
  return base;
}

// Converts a TIFF page by page: each page is split off, prepared, placed
// and removed, with up to the run's jobs in flight. A page that cannot be
// read, or whose page file can be made nowhere, is reported and the others
// go on. Returns false when the file is to be placed as a whole instead: it
// cannot be opened as TIFF (nothing submitted then); a single page that
// cannot be split, or a marker copy that can be made nowhere, is placed
// from the whole file by its own page.
bool tiff_pages_convert(Conversion* run, const std::string& file, const std::string& input, int resolution,
                        int bookmark_mode) {
  const std::string key = page_files_key(file);
  pipeline_drain_key(run->pages, key);
  const std::string own_directory = input_directory_make(*run);
  // The input's own directory goes once its pages are placed.
  auto own_directory_remove = [own_directory] {
    if (!own_directory.empty()) run_file_remove(own_directory);
  };
  const std::vector<std::string> bases = page_base_candidates(file, own_directory);

  std::string marker = page_marker_name(file);
  if (regular_file_exists(marker)) {
    // The marker stands for the whole input: a copy of it is the only page.
    PageJobRef job = page_job_new(run, input, resolution, bookmark_mode);
    page_submit(
        run, job,
        [job, marker, bases, file] {
          for (const std::string& base : bases) {
            if (!split_page_copy(marker, split_page_name(base, 0))) continue;
            page_file_prepare(job.get(), base + "0");
            return;
          }
          prepare_image(job.get(), file.c_str());
        },
        key);
    pipeline_after(run->pages, own_directory_remove);
    return true;
  }

  auto turns = std::make_shared<SplitTurns>();
  turns->split = split_open(file.c_str(), conversion_split_options(run));
  if (!turns->split) {
    own_directory_remove();
    return false;
  }
  turns->bases = bases;
  const int count = split_pages(turns->split);
  turns->count = count;
  for (int i = 0; i < count; ++i) {
    PageJobRef job = page_job_new(run, page_display_name(input, i, count), resolution, bookmark_mode);
    page_submit(
        run, job,
        [job, turns, i, count, file] {
          const int k = split_turn_take(turns.get(), i);
          if (k >= 0) {
            page_file_prepare(job.get(), turns->bases[static_cast<size_t>(k)] + std::to_string(i));
          } else if (count == 1) {
            // A single page that cannot be split is placed from the file.
            prepare_image(job.get(), file.c_str());
          } else {
            engine_message(&job->messages, "[failed] %s\n", job->display.c_str());
          }
        },
        key);
  }
  pipeline_after(run->pages, own_directory_remove);
  return true;
}

// True when a page of this kind needs nothing made before it is placed:
// the PDF writer reads it as it is (TIFF pages are split first), and there
// is no OCR and no cleaning to do.
bool nothing_to_prepare(const EngineOptions& options, const unsigned char head[kFileKindHeadSize]) {
  return file_kind_image_type(head) && !file_kind_is_tiff(head) && !options.ocr_on && !options.deskew &&
         !options.despeckle;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int convert_input(Conversion* run, const char* path, int resolution, int bookmark_mode, ProgressWindow* window) {
  (void)window;  // passed along, not used
  if (!run || !run->doc || !path || !*path) return -1;
  // Never read the file being written over.
  {
    std::string held;
    MessageSink refused;
    refused.held = &held;
    if (input_refused_as_output(run->output_identity, &refused, path)) {
      conversion_message(run, "%s", held.c_str());
      return 1;
    }
  }
  const std::string input = path;
  std::string ext = lower(path_split(input).ext);
  const bool converted_first = ext == ".dcx" || ext == ".gif";
  // Only a regular file is read: a FIFO or device would block the run or
  // never end. The converter is kept from anything else here; other inputs
  // are refused the same way when their first bytes are read below.
  if (converted_first && !regular_file_exists(input)) {
    conversion_message(run, "[failed] %s\n", input.c_str());
    return 1;
  }

  // DCX and GIF inputs are converted to a temporary TIFF first; messages and
  // bookmarks still name the input.
  std::string file = input;
  std::string temporary;
  if (converted_first) {
    std::string options = ext == ".dcx" ? "-compress Group4 -density 200x200" : "-compress lzw";
    read_config_value(ext.c_str() + 1, &options);
    temporary = conversion_temp_name(run, ".tif");
    if (temporary.empty() || !convert_with_tool(input.c_str(), temporary.c_str(), options.c_str())) {
      run_file_remove(temporary);
      conversion_message(run, "[failed] %s\n", input.c_str());
      return 0;
    }
    file = temporary;
  }

  unsigned char head[kFileKindHeadSize];
  if (!file_head_read(file.c_str(), head)) {
    conversion_message(run, "[failed] %s\n", input.c_str());
    run_file_remove(temporary);
    return 1;
  }

  bool tiff = file_kind_is_tiff(head);
  if (!tiff || !tiff_pages_convert(run, file, input, resolution, bookmark_mode)) {
    PageJobRef job = page_job_new(run, input, resolution, bookmark_mode);
    if (!tiff && nothing_to_prepare(*run->options, head)) {
      // Read only: made ready here and placed in its turn, no worker woken.
      prepare_image(job.get(), file.c_str(), head);
      job->prepared = true;
      pipeline_submit_ready(run->pages, [run, job] { page_job_place(run, job.get()); });
    } else {
      std::array<unsigned char, kFileKindHeadSize> kind_head;
      std::copy(head, head + kFileKindHeadSize, kind_head.begin());
      page_submit(run, job, [job, file, kind_head] { prepare_image(job.get(), file.c_str(), kind_head.data()); });
    }
  }

  // The temporary goes once the input's pages are placed. The OCR
  // program's files went with each page's working directory; files beside
  // the input are the user's and stay.
  if (!temporary.empty()) pipeline_after(run->pages, [temporary] { run_file_remove(temporary); });
  return 0;
}

int collect_matches(const char* directory, const char* pattern, std::vector<std::string>* list) {
  list->clear();
  std::string dir = directory ? directory : "";
  std::string prefix = dir;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  for (const DirEntry& entry : dir_list(dir, pattern ? pattern : "*.*")) {
    if (entry.is_directory || !extension_accepted(entry.name)) continue;
    list->push_back(prefix + entry.name);
  }
  std::sort(list->begin(), list->end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  return static_cast<int>(list->size());
}

void convert_pattern(const char* directory, const char* pattern, Conversion* run, int resolution, int bookmark_mode) {
  std::vector<std::string> list;
  collect_matches(directory, pattern, &list);
  for (const std::string& entry : list) {
    convert_input(run, entry.c_str(), resolution, bookmark_mode, nullptr);
  }
}

void convert_list_file(Conversion* run, const char* output_path, const char* list_file, int resolution,
                       int bookmark_mode) {
  if (!list_file) return;
  // A list that cannot be opened is passed over in silence; one that is no
  // regular file (a FIFO, a device) is never read, and reported.
  if (!regular_file_exists(list_file)) {
    struct stat info;
    if (stat(list_file, &info) == 0) conversion_message(run, "[failed] %s\n", list_file);
    return;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(regular_file_fopen(list_file), fclose);
  if (!file) return;
  // Shared with the reports queued behind pages in flight, which may be
  // made after this function returns.
  std::shared_ptr<ProgressWindow> window(progress_window_find(), progress_window_close);
  // Reports go to the display in their place among the pages.
  auto post = [run, window](int message, std::string first, std::string second) {
    pipeline_after(run->pages, [window, message, first = std::move(first), second = std::move(second)] {
      progress_post(window.get(), message, first, second);
    });
  };

  // Every line is one input, whatever its length.
  std::string line;
  bool too_long = false;
  long lines = 0;
  while (line_read(file.get(), kListLineMax, &line, &too_long)) ++lines;
  if (lines == 0) lines = 1;

  rewind(file.get());
  const std::string output = output_path ? output_path : "";
  long done = 0;
  while (line_read(file.get(), kListLineMax, &line, &too_long)) {
    // The line ends at its first carriage return or line feed.
    line.resize(std::min(line.size(), line.find('\r')));
    // A line too long for a path, or holding a NUL byte, names no file: it
    // is reported, shortened, rather than cut into a path it does not say.
    const bool usable = !too_long && line.find('\0') == std::string::npos;
    std::string shown = line;
    if (!usable) shown = line.substr(0, std::min({line.size(), line.find('\0'), kListLineShown})) + "...";
    ++done;
    if (window) {
      post(kProgressLine, shown, output);
      post(kProgressPercent, std::to_string(done * 100 / lines), "0");
      post(kProgressStep, "100", "0");
    }
    if (usable)
      convert_input(run, line.c_str(), resolution, bookmark_mode, window.get());
    else
      conversion_message(run, "[failed] %s\n", shown.c_str());
  }
  if (window) post(kProgressDone, "0", "0");
}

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
#include "engine/prepare/prepare_image.h"
#include "engine/input/split_tiff.h"
#include "platform/directory.h"
#include "platform/input_file.h"
#include "platform/path.h"
#include "platform/progress.h"
#include "platform/run_files.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Where the page files of file may go: beside the input first, then in the
// run's private directory (a page name is taken there, or the input's
// directory cannot be written).
std::vector<std::string> page_base_candidates(const Conversion& run, const std::string& file) {
  std::vector<std::string> bases = {page_base_name(file)};
  const std::string& private_dir = run.directory;
  if (!private_dir.empty()) bases.push_back(private_dir + "/" + path_split(file).name + "_pg_");
  return bases;
}

// Places page file stem + ".tif" as display, then removes it and what
// placing it left beside it (kOcrByProducts), as far as this run made them:
// a user's files of those names stay.
void page_convert(Conversion* run, const std::string& stem, const std::string& display, int resolution,
                  int bookmark_mode) {
  std::string page = stem + ".tif";
  prepare_image(run, page.c_str(), display.c_str(), resolution, bookmark_mode);
  run_file_remove(page);
  for (const char* extension : kOcrByProducts) run_file_remove(stem + extension);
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

// Converts a TIFF page by page: every page is split off first, then each is
// placed and removed. A page that cannot be read, or whose page file can be
// made nowhere, is reported and the others go on. Returns false when the
// file is to be placed as a whole instead: it cannot be opened as TIFF, or
// it has a single page that cannot be split.
bool tiff_pages_convert(Conversion* run, const std::string& file, const std::string& input, int resolution,
                        int bookmark_mode) {
  const std::vector<std::string> bases = page_base_candidates(*run, file);
  std::string marker = page_marker_name(file);
  if (regular_file_exists(marker)) {
    // The marker stands for the whole input: a copy of it is the only page.
    for (const std::string& base : bases) {
      if (!split_page_copy(marker, split_page_name(base, 0))) continue;
      page_convert(run, base + "0", input, resolution, bookmark_mode);
      return true;
    }
    return false;
  }

  std::unique_ptr<TiffSplit, void (*)(TiffSplit*)> split(split_open(file.c_str(), conversion_split_options(run)),
                                                         split_close);
  if (!split) return false;
  const int count = split_pages(split.get());
  // Per page, the base its page file went under (-1: none).
  std::vector<signed char> placed(static_cast<size_t>(count), -1);
  for (int i = 0; i < count; ++i) {
    placed[static_cast<size_t>(i)] = static_cast<signed char>(page_make(split.get(), i, bases));
  }
  split.reset();
  if (count == 1 && placed[0] < 0) return false;

  for (int i = 0; i < count; ++i) {
    std::string display = page_display_name(input, i, count);
    int k = placed[static_cast<size_t>(i)];
    if (k < 0) {
      engine_message(run->messages, "[failed] %s\n", display.c_str());
      continue;
    }
    page_convert(run, bases[static_cast<size_t>(k)] + std::to_string(i), display, resolution, bookmark_mode);
  }
  return true;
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
  if (input_refused_as_output(run->output_identity, run->messages, path)) return 1;
  const std::string input = path;
  // Only a regular file is read: a FIFO or device would block the run or
  // never end.
  if (!regular_file_exists(input)) {
    engine_message(run->messages, "[failed] %s\n", input.c_str());
    return 1;
  }

  // DCX and GIF inputs are converted to a temporary TIFF first; messages and
  // bookmarks still name the input.
  std::string file = input;
  std::string temporary;
  std::string ext = lower(path_split(input).ext);
  if (ext == ".dcx" || ext == ".gif") {
    std::string options = ext == ".dcx" ? "-compress Group4 -density 200x200" : "-compress lzw";
    read_config_value(ext.c_str() + 1, &options);
    temporary = conversion_temp_name(run, ".tif");
    if (temporary.empty() || !convert_with_tool(input.c_str(), temporary.c_str(), options.c_str())) {
      run_file_remove(temporary);
      engine_message(run->messages, "[failed] %s\n", input.c_str());
      return 0;
    }
    file = temporary;
  }

  unsigned char head[kFileKindHeadSize];
  if (!file_head_read(file.c_str(), head)) {
    engine_message(run->messages, "[failed] %s\n", input.c_str());
    run_file_remove(temporary);
    return 1;
  }

  bool tiff = file_kind_is_tiff(head);
  if (!tiff || !tiff_pages_convert(run, file, input, resolution, bookmark_mode)) {
    prepare_image(run, file.c_str(), input.c_str(), resolution, bookmark_mode);
  }

  // The OCR program's files went with each page's working directory; files
  // beside the input are the user's and stay.
  run_file_remove(temporary);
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
    if (stat(list_file, &info) == 0) engine_message(run->messages, "[failed] %s\n", list_file);
    return;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(regular_file_fopen(list_file), fclose);
  if (!file) return;
  std::unique_ptr<ProgressWindow, void (*)(ProgressWindow*)> window(progress_window_find(), progress_window_close);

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
      progress_post(window.get(), kProgressLine, shown, output);
      progress_post(window.get(), kProgressPercent, std::to_string(done * 100 / lines), "0");
      progress_post(window.get(), kProgressStep, "100", "0");
    }
    if (usable)
      convert_input(run, line.c_str(), resolution, bookmark_mode, window.get());
    else
      engine_message(run->messages, "[failed] %s\n", shown.c_str());
  }
  if (window) progress_post(window.get(), kProgressDone, "0", "0");
}

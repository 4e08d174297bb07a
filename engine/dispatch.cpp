// Input dispatch.
#include "engine/dispatch.h"

#include "engine/config.h"
#include "engine/converters.h"
#include "engine/image_to_page.h"
#include "engine/messages.h"
#include "engine/options.h"
#include "engine/prepare_image.h"
#include "engine/split_tiff.h"
#include "platform/directory.h"
#include "platform/path.h"
#include "platform/progress.h"
#include "platform/run_files.h"
#include "platform/tempfile.h"

#include <algorithm>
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

// A list file line is read with a buffer of this size.
constexpr int kListLineBuffer = 256;

bool extension_accepted(const std::string& name) {
  for (const char* ext : kImageExtensions) {
    if (path_has_extension(name, ext)) return true;
  }
  return false;
}

bool file_exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The first bytes of a file, for its kind.
bool file_head_read(const std::string& path, unsigned char head[10]) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
  return file && fread(head, 1, 10, file.get()) == 10;
}

// The marker that stands for a whole input: the file's name cut at its first
// "_pg_0", with the extension ".bk0", in its directory.
std::string marker_name(const std::string& file) {
  PathParts parts = path_split(file);
  std::string base = parts.name;
  size_t cut = base.find("_pg_0");
  if (cut != std::string::npos) base.resize(cut);
  return parts.drive + parts.dir + base + ".bk0";
}

// Where the page files of file may go: beside the input first, then in the
// run's private directory (a page name is taken there, or the input's
// directory cannot be written).
std::vector<std::string> page_base_candidates(const std::string& file) {
  std::vector<std::string> bases = {page_base_name(file)};
  std::string private_dir = run_directory();
  if (!private_dir.empty()) bases.push_back(private_dir + "/" + path_split(file).name + "_pg_");
  return bases;
}

// Places page file stem + ".tif" as display, then removes it and what
// placing it left beside it ("%s%d.pst", "%s%d.BKI"), as far as this run
// made them: a user's files of those names stay.
void page_convert(PdfDoc* doc, const std::string& stem, const std::string& display, int resolution,
                  int bookmark_mode) {
  std::string page = stem + ".tif";
  prepare_image(doc, page.c_str(), display.c_str(), resolution, bookmark_mode);
  for (const char* extension : {".tif", ".pst", ".BKI"}) run_file_remove(stem + extension);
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
bool tiff_pages_convert(PdfDoc* doc, const std::string& file, const std::string& input, int resolution,
                        int bookmark_mode) {
  const std::vector<std::string> bases = page_base_candidates(file);
  std::string marker = marker_name(file);
  if (file_exists(marker)) {
    // The marker stands for the whole input: a copy of it is the only page.
    for (const std::string& base : bases) {
      if (!split_page_copy(marker, split_page_name(base, 0))) continue;
      page_convert(doc, base + "0", input, resolution, bookmark_mode);
      return true;
    }
    return false;
  }

  std::unique_ptr<TiffSplit, void (*)(TiffSplit*)> split(split_open(file.c_str()), split_close);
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
      engine_message("[failed] %s\n", display.c_str());
      continue;
    }
    page_convert(doc, bases[static_cast<size_t>(k)] + std::to_string(i), display, resolution, bookmark_mode);
  }
  return true;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string make_temp_name(const char* extension, const char* prefix) {
  std::string ext = extension ? extension : "";
  std::string start = prefix ? prefix : "pdf";
  std::string dir = run_directory();
  if (dir.empty()) return temp_file_create(start, ext);
  std::string name = dir + "/" + start + "XXXXXX" + ext;
  int fd = mkstemps(name.data(), static_cast<int>(ext.size()));
  if (fd < 0) return temp_file_create(start, ext);
  close(fd);
  return name;
}

std::string page_display_name(const std::string& input, int index, int page_count) {
  if (page_count <= 1) return input;
  return input + "(page:" + std::to_string(index) + ")";
}

int convert_input(PdfDoc* doc, const char* path, int resolution, int bookmark_mode,
                  ProgressWindow* window) {
  (void)window;  // passed along, not used
  if (!doc || !path || !*path) return -1;
  const std::string input = path;

  // DCX and GIF inputs are converted to a temporary TIFF first; messages and
  // bookmarks still name the input.
  std::string file = input;
  std::string temporary;
  std::string ext = lower(path_split(input).ext);
  if (ext == ".dcx" || ext == ".gif") {
    std::string options = ext == ".dcx" ? "-compress Group4 -density 200x200" : "-compress lzw";
    read_config_value(ext.c_str() + 1, &options);
    temporary = make_temp_name(".tif");
    if (temporary.empty() || !convert_with_tool(input.c_str(), temporary.c_str(), options.c_str())) {
      if (!temporary.empty()) std::remove(temporary.c_str());
      engine_message("[failed] %s\n", input.c_str());
      return 0;
    }
    file = temporary;
  }

  unsigned char head[10];
  if (!file_head_read(file, head)) {
    engine_message("[failed] %s\n", input.c_str());
    if (!temporary.empty()) std::remove(temporary.c_str());
    return 1;
  }

  bool tiff = (head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M');
  if (!tiff || !tiff_pages_convert(doc, file, input, resolution, bookmark_mode)) {
    prepare_image(doc, file.c_str(), input.c_str(), resolution, bookmark_mode);
  }

  if (g_engine_options.ocr_on) {
    PathParts parts = path_split(file);
    std::string stem = parts.drive + parts.dir + parts.name;
    for (const char* by_product : {".txt", ".BKI", ".PST", ".pst"}) std::remove((stem + by_product).c_str());
  }
  if (!temporary.empty()) std::remove(temporary.c_str());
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
  std::sort(list->begin(), list->end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  return static_cast<int>(list->size());
}

void convert_pattern(const char* directory, const char* pattern, PdfDoc* doc, int resolution,
                     int bookmark_mode) {
  std::vector<std::string> list;
  collect_matches(directory, pattern, &list);
  for (const std::string& entry : list) {
    convert_input(doc, entry.c_str(), resolution, bookmark_mode, nullptr);
  }
}

void convert_list_file(PdfDoc* doc, const char* output_path, const char* list_file, int resolution,
                       int bookmark_mode) {
  if (!list_file) return;
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(list_file, "r"), fclose);
  if (!file) return;
  std::unique_ptr<ProgressWindow, void (*)(ProgressWindow*)> window(progress_window_find(),
                                                                      progress_window_close);

  // Lines as the fixed buffer reads them: a longer line counts as several.
  char line[kListLineBuffer];
  long lines = 0;
  while (fgets(line, sizeof line, file.get())) ++lines;
  if (lines == 0) lines = 1;

  rewind(file.get());
  const std::string output = output_path ? output_path : "";
  long done = 0;
  while (fgets(line, sizeof line, file.get())) {
    line[strcspn(line, "\r\n")] = '\0';
    ++done;
    if (window) {
      progress_post(window.get(), kProgressLine, line, output);
      progress_post(window.get(), kProgressPercent, std::to_string(done * 100 / lines), "0");
      progress_post(window.get(), kProgressStep, "100", "0");
    }
    convert_input(doc, line, resolution, bookmark_mode, window.get());
  }
  if (window) progress_post(window.get(), kProgressDone, "0", "0");
}

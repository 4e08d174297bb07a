// Input dispatch.
#include "engine/dispatch.h"

#include "engine/config.h"
#include "engine/converters.h"
#include "engine/image_to_page.h"
#include "engine/messages.h"
#include "engine/options.h"
#include "engine/output_guard.h"
#include "engine/prepare_image.h"
#include "engine/split_tiff.h"
#include "platform/directory.h"
#include "platform/path.h"
#include "platform/progress.h"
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

// Copies from to a new file to; never replaces an existing file.
bool file_copy_new(const std::string& from, const std::string& to) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(fopen(from.c_str(), "rb"), fclose);
  if (!in) return false;
  int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> out(fdopen(fd, "wb"), fclose);
  if (!out) {
    close(fd);
    std::remove(to.c_str());
    return false;
  }
  char buffer[65536];
  size_t got;
  bool ok = true;
  while (ok && (got = fread(buffer, 1, sizeof buffer, in.get())) > 0) {
    ok = fwrite(buffer, 1, got, out.get()) == got;
  }
  ok = ok && !ferror(in.get());
  ok = (fclose(out.release()) == 0) && ok;
  if (!ok) std::remove(to.c_str());
  return ok;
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

void page_files_remove(const std::string& base, int count) {
  for (int i = 0; i < count; ++i) std::remove(split_page_name(base, i).c_str());
}

// Splits file into page files. Returns true with *base and *count set when
// the pages are ready; false otherwise, with the page files made so far in
// *base and *count (for the caller to delete).
bool pages_make(const std::string& file, std::string* base, int* count) {
  *count = 0;
  std::string marker = marker_name(file);
  bool from_marker = file_exists(marker);
  for (const std::string& candidate : page_base_candidates(file)) {
    *base = candidate;
    if (from_marker) {
      // The marker stands for the whole input: it is the only page.
      if (file_copy_new(marker, split_page_name(candidate, 0))) {
        *count = 1;
        return true;
      }
      continue;
    }
    int result = split_tiff(file.c_str(), candidate.c_str());
    *count = split_page_count();
    if (result == kSplitCopied || result == kSplitConverted) return true;
    if (result != kSplitCannotCreate) return false;
    // A page name is taken or the directory cannot be written: start again
    // at the next place.
    page_files_remove(candidate, *count);
    *count = 0;
  }
  return false;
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
  if (input_refused_as_output(path)) return 1;  // never read the file being written over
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
  std::string base;
  int count = 0;
  if (tiff && pages_make(file, &base, &count)) {
    for (int i = 0; i < count; ++i) {
      std::string page = split_page_name(base, i);
      std::string display = page_display_name(input, i, count);
      prepare_image(doc, page.c_str(), display.c_str(), resolution, bookmark_mode);
      std::remove(page.c_str());
      std::remove((base + std::to_string(i) + ".pst").c_str());
      std::remove((base + std::to_string(i) + ".BKI").c_str());
    }
  } else {
    // Converted as a whole; a split that stopped halfway leaves nothing.
    page_files_remove(base, count);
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

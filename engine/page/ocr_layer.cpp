// The OCR text layer: running the OCR program, reading its word file,
// grouping the words into lines and writing them as (usually invisible) text.
#include "engine/page/ocr_layer.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/text_escape.h"
#include "engine/run/child_process.h"
#include "engine/run/config.h"
#include "engine/input/page_names.h"
#include "engine/page/work_dir.h"
#include "pdfwriter/pdfwriter.h"
#include "platform/cmdline.h"
#include "platform/input_file.h"
#include "platform/locations.h"
#include "platform/path.h"
#include "platform/run_files.h"

namespace {

// The font each OCR language's words are written in.
struct OcrFont {
  const char* name;
  const char* encoding;
};
constexpr OcrFont kOcrFonts[] = {
    {"#CB#CE#CC#E5", "GBK-EUC-H"},  // 0: simplified Chinese (the GBK name of the Song face)
    {"Courier", "host"},            // 1: Latin
    {"MSung-Light", "ETen-B5-H"},   // 2: traditional Chinese
};
constexpr int kLatinLanguage = 1;

// The environment entry every OCR program is started with.
constexpr const char* kOcrThreadLimit = "OMP_THREAD_LIMIT=1";

// A key of the engine's configuration file (written back with its default
// when missing).
std::string config_value(const char* key, const char* default_value) {
  std::string value = default_value;
  read_config_value(key, &value);
  return value;
}

// A decimal integer from an optional sign and the leading digits, clamped to
// the int range; the position after it in *end.
bool integer_parse(const char* text, int* value, const char** end) {
  errno = 0;
  char* stop = nullptr;
  long long number = std::strtoll(text, &stop, 10);
  if (stop == text) return false;
  *value = static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
  *end = stop;
  return true;
}

// Appends the failure line to the log and keeps the input in the collection
// directory, so that it can be looked at later.
void ocr_failure_record(const std::string& image_file, const char* display_name) {
  std::string input = display_name ? display_name : image_file;
  size_t page = input.find("(page:");
  if (page != std::string::npos) input.resize(page);

  const std::string root = data_root();
  if (FILE* log = std::fopen((root + "/vorlent.log").c_str(), "a")) {
    std::fprintf(log, "[OCR Failed] %s\n", text_escape_controls(input).c_str());
    std::fclose(log);
  }

  std::error_code error;
  const std::filesystem::path collection = root + "/tiff";
  std::filesystem::create_directories(collection, error);
  PathParts parts = path_split(input);
  const std::string target = (collection / (parts.name + parts.ext)).string();
  if (strcasecmp(target.c_str(), input.c_str()) == 0 || !regular_file_exists(input)) return;
  std::filesystem::copy_file(input, target, std::filesystem::copy_options::overwrite_existing, error);
}

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

// Reads the kept lines of the word file; false when it cannot be opened.
bool ocr_words_read(const std::string& path, std::vector<OcrWord>* words) {
  FileHandle in(regular_file_fopen(path), fclose);
  if (!in) return false;
  std::string line;
  bool too_long = false;
  OcrWord word;
  while (line_read(in.get(), kOcrLineMax, &line, &too_long)) {
    if (ocr_line_parse(line, &word)) words->push_back(word);
  }
  return true;
}

// True when line has the word line's form: four comma-separated whole
// numbers, then its end (a carriage return allowed) or a comma.
bool ocr_line_conforms(const std::string& line) {
  const char* p = line.c_str();
  int ignored = 0;
  for (int i = 0; i < 4; ++i) {
    if (!integer_parse(p, &ignored, &p)) return false;
    if (i < 3 && *p++ != ',') return false;
  }
  return *p == ',' || (p == line.c_str() + line.size()) || (*p == '\r' && p + 1 == line.c_str() + line.size());
}

// Gives the OCR program a link to the image in the page's working
// directory (a copy where no link can be made) and runs it there. Returns
// the word file it wrote, or "".
std::string ocr_program_run(const std::string& image_file, int language, int wait_ms, WorkDir* work) {
  PathParts parts = path_split(image_file);
  const std::string image = work_dir_file(work, parts.name + parts.ext);
  if (image.empty()) return std::string();
  // What the program may leave beside the image it is given is recorded
  // before it runs, so that it goes with the page.
  const std::string words = work_dir_file(work, parts.name + ".txt");
  for (const char* by_product : kOcrByProducts) work_dir_file(work, parts.name + by_product);

  std::error_code error;
  const std::filesystem::path target = std::filesystem::absolute(image_file, error);
  if (error || symlink(target.c_str(), image.c_str()) != 0) {
    if (!std::filesystem::copy_file(image_file, image, error)) return std::string();
  }

  std::string program = config_value("OCRExe", "");
  if (program.empty()) program = "OCREng";
  std::string command = cmdline_quote_always(engine_directory() + "/" + program) + " " + std::to_string(language) +
                        " " + cmdline_quote_always(image);
  // One thread per OCR program: pages run side by side, one per core, and
  // the recogniser's own threads would only fight them for the same cores.
  run_program(command.c_str(), wait_ms, {kOcrThreadLimit});
  return regular_file_exists(words) ? words : std::string();
}

}  // namespace

std::string ocr_text_path(const std::string& image_file) {
  PathParts parts = path_split(image_file);
  return parts.drive + parts.dir + parts.name + ".txt";
}

bool ocr_line_parse(const std::string& line, OcrWord* word) {
  int fields[4] = {0, 0, 0, 0};
  const char* p = line.c_str();
  for (int i = 0; i < 4; ++i) {
    if (!integer_parse(p, &fields[i], &p)) return false;
    if (i < 3) {
      if (*p != ',') return false;
      ++p;
    }
  }
  if (fields[0] < 0 || fields[1] < 0) return false;

  // The word: after the fourth number's comma, blanks skipped, up to the next
  // blank. Four numbers and no word give a single blank.
  std::string text;
  if (*p == ',') {
    ++p;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\v' && *p != '\f' &&
           text.size() < kOcrWordMax)
      text += *p++;
  }
  if (text.empty()) text = " ";
  word->left = fields[0];
  word->top = fields[1];
  word->width = fields[2];
  word->height = fields[3];
  word->word = text;
  return true;
}

std::vector<size_t> ocr_words_group(std::vector<OcrWord>* words) {
  std::vector<size_t> lines;
  size_t start = 0;
  while (start < words->size()) {
    lines.push_back(start);
    long long top = (*words)[start].top;
    long long height = (*words)[start].height;
    size_t end = start + 1;
    while (end < words->size()) {
      const OcrWord& next = (*words)[end];
      if (std::llabs(next.top - top) >= height) break;
      top = std::min<long long>(top, next.top);
      height = std::max<long long>(height, next.height);
      ++end;
    }
    for (size_t i = start; i < end; ++i) {
      (*words)[i].top = static_cast<int>(top);
      (*words)[i].height = static_cast<int>(height);
    }
    start = end;
  }
  return lines;
}

bool ocr_word_file_usable(const std::string& path) {
  FileHandle in(regular_file_fopen(path), fclose);
  if (!in) return false;
  std::string line;
  bool too_long = false;
  bool any = false;
  while (line_read(in.get(), kOcrLineMax, &line, &too_long)) {
    if (too_long || !ocr_line_conforms(line)) return false;
    any = true;
  }
  return any;
}

OcrPage run_ocr(const char* image_file, int language, int wait_ms, WorkDir* work) {
  OcrPage page;
  page.language = language;
  if (!image_file || !*image_file) return page;
  page.image = image_file;

  // Page 0 of a split input: the text of the whole input, if there is one.
  PathParts parts = path_split(image_file);
  const std::string input_name = page_input_name(parts.name);
  if (input_name != parts.name) {
    std::string whole = parts.drive + parts.dir + input_name + ".txt";
    if (ocr_word_file_usable(whole)) {
      page.words = whole;
      return page;
    }
  }
  // A word file beside the image: the page needs no recognition.
  const std::string beside = ocr_text_path(image_file);
  if (ocr_word_file_usable(beside)) {
    page.words = beside;
    return page;
  }
  page.words = ocr_program_run(image_file, language, wait_ms, work);
  page.words_owned = !page.words.empty();
  return page;
}

void ocr_text_layer(PdfDoc* doc, const OcrPage& page, float image_height, float scale_x, float scale_y,
                    const char* display_name) {
  if (page.image.empty()) return;
  std::vector<OcrWord> words;
  if (page.words.empty() || !ocr_words_read(page.words, &words)) {
    ocr_failure_record(page.image, display_name);
    return;
  }
  const std::vector<size_t> lines = ocr_words_group(&words);

  const int language = page.language;
  int font = -1;
  if (!words.empty() && language >= 0 && language < static_cast<int>(std::size(kOcrFonts)))
    font = font_find(doc, kOcrFonts[language].name, kOcrFonts[language].encoding, 0);

  // Without a font for the language the words are left out.
  if (font >= 0) {
    const bool hidden = config_value("HideOCRedText", "Y").starts_with("Y");
    const std::string adjust_text = config_value("AdjustFontHeightForOCR", "4");
    int adjust = 0;
    const char* ignored = nullptr;
    if (!integer_parse(adjust_text.c_str(), &adjust, &ignored)) adjust = 0;
    if (hidden) text_set_rendering(doc, 3);

    bool first = true;
    float previous_size = 0;
    std::vector<PdfTextWord> line;
    for (size_t l = 0; l < lines.size(); ++l) {
      const size_t end = l + 1 < lines.size() ? lines[l + 1] : words.size();
      // The words of a line share its top and height.
      const OcrWord& head = words[lines[l]];
      const float size = static_cast<float>(head.height) * scale_y;
      if (first || size != previous_size) {
        font_set(doc, font, size + (language == kLatinLanguage ? static_cast<float>(adjust) : 0.0f));
        previous_size = size;
        first = false;
      }
      // The baseline at the bottom of the line's box (2 pixels lower), in
      // whole points.
      const double y = std::trunc((static_cast<double>(image_height) - head.top - head.height + 2) * scale_y + 0.5);
      // Each word at its box's left edge in whole points and, as the font's
      // glyphs are wider or narrower than the scanned ones, scaled to the
      // box: neighbouring words neither overlap nor merge.
      line.clear();
      for (size_t i = lines[l]; i < end; ++i) {
        const OcrWord& word = words[i];
        const double x = std::trunc(static_cast<double>(word.left) * scale_x + 0.5);
        line.push_back({word.word.c_str(), static_cast<float>(x), static_cast<float>(word.width) * scale_x});
      }
      text_line_show(doc, line.data(), line.size(), static_cast<float>(y));
    }
    if (hidden) text_set_rendering(doc, 0);
  }

  if (page.words_owned) run_file_remove(page.words);
}

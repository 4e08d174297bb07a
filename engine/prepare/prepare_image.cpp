// Image preparation before a page is placed.
#include "engine/prepare/prepare_image.h"

#include "engine/prepare/bitmap.h"
#include "engine/prepare/cleaning.h"
#include "engine/input/converters.h"
#include "engine/input/file_kind.h"
#include "engine/input/page_names.h"
#include "engine/page/image_to_page.h"
#include "engine/run/messages.h"
#include "engine/prepare/metafile_render.h"
#include "engine/run/conversion.h"
#include "platform/input_file.h"
#include "platform/path.h"
#include "platform/run_files.h"
#include "platform/tempfile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// Most extra images a multi-image conversion is cleaned up after.
constexpr int kMaxExtraImages = 1000;

// Reads up to size bytes from the start of path; the number read.
size_t head_read(const std::string& path, unsigned char* head, size_t size) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(regular_file_fopen(path), fclose);
  return file ? fread(head, 1, size, file.get()) : 0;
}

// A BMP file with 1 bit per pixel in its info header, or a PCX file of one
// plane of 1 bit: converted to a TIFF, so the page stays bilevel.
bool is_bilevel_source(const std::string& path) {
  unsigned char head[30] = {};
  size_t got = head_read(path, head, sizeof head);
  if (path_has_extension(path, ".bmp")) {
    if (got < 30 || head[0] != 'B' || head[1] != 'M') return false;
    uint32_t header_size = head[14] | (head[15] << 8) | (head[16] << 16) | (static_cast<uint32_t>(head[17]) << 24);
    int bits = header_size == 12 ? (head[24] | (head[25] << 8)) : (head[28] | (head[29] << 8));
    return bits == 1;
  }
  if (path_has_extension(path, ".pcx")) return got >= 4 && head[0] == 10 && head[2] == 1 && head[3] == 1;
  return false;
}

// The run's working file name ("quorrel" + extension) in its private
// directory, recorded as this run's, or "" without a private directory.
std::string working_file(const Conversion& run, const char* extension) {
  const std::string& dir = run.directory;
  if (dir.empty()) return std::string();
  std::string path = dir + "/quorrel" + extension;
  run_file_add(path);
  return path;
}

// Removes a conversion target and the further images a multi-image source
// wrote beside it in the private directory ("quorrel1.jpg", ...), which the
// converter named after the target.
void working_file_remove(const std::string& target) {
  run_file_remove(target);
  PathParts parts = path_split(target);
  for (int k = 1; k <= kMaxExtraImages; ++k) {
    const std::string extra = parts.drive + parts.dir + parts.name + std::to_string(k) + parts.ext;
    if (!regular_file_exists(extra)) break;
    run_file_add(extra);
    run_file_remove(extra);
  }
}

// The extension of a cleaned copy, by the page's kind.
const char* extension_for_kind(const char* type) {
  if (!type) return nullptr;
  if (strcmp(type, "tiff") == 0) return ".tif";
  if (strcmp(type, "png") == 0) return ".png";
  if (strcmp(type, "jpeg") == 0) return ".jpg";
  if (strcmp(type, "gif") == 0) return ".gif";
  return nullptr;  // a one-image PDF is placed as it is
}

}  // namespace

std::string clean_page(Conversion* run, const std::string& file) {
  const EngineOptions& options = *run->options;
  if (!options.deskew && !options.despeckle) return std::string();
  unsigned char head[kFileKindHeadSize];
  if (!file_head_read(file.c_str(), head)) return std::string();
  const char* extension = extension_for_kind(file_kind_image_type(head));
  if (!extension) return std::string();
  // A page that is replaced by its ".BKI" image, or whose input has a
  // ".bk0" marker, is placed from the files beside it: left as it is.
  PathParts parts = path_split(file);
  const std::string dir = parts.drive + parts.dir;
  if (regular_file_exists(dir + parts.name + ".BKI") || regular_file_exists(page_marker_name(file)))
    return std::string();

  const std::string work = working_file(*run, ".bmp");
  if (work.empty()) return std::string();
  if (convert_image_file(&run->converter, file.c_str(), work.c_str()) <= 0) {
    run_file_remove(work);
    return std::string();
  }
  Bitmap bitmap;
  bool loaded = bitmap_load(&bitmap, work);
  bool cleaned = false;
  if (loaded && normalise_bilevel(bitmap)) {
    if (options.despeckle) {
      cleaned = despeckle(bitmap);
      if (cleaned && options.deskew) deskew(bitmap);
    } else {
      cleaned = deskew(bitmap);
    }
  }
  std::string copy;
  if (cleaned && bitmap_save(bitmap, work)) {
    copy = conversion_temp_name(run, extension, "quorrel");
    if (!copy.empty() && convert_image_file(&run->converter, work.c_str(), copy.c_str()) <= 0) {
      run_file_remove(copy);
      copy.clear();
    }
  }
  run_file_remove(work);
  return copy;
}

int prepare_image(Conversion* run, const char* file, const char* display_name, int resolution, int bookmark_mode) {
  const char* shown = display_name ? display_name : (file ? file : "");
  unsigned char head[kFileKindHeadSize];
  if (!file || !file_head_read(file, head)) {
    engine_message(run->messages, "[failed] %s\n", shown);
    return 1;
  }
  const std::string path = file;

  if (!file_kind_image_type(head)) {
    // Not a kind the PDF writer reads: converted first.
    std::string target = working_file(*run, ".jpg");
    std::string source = path;
    std::string drawn;
    const bool emf = path_has_extension(path, ".emf");
    if (!target.empty() && (emf || path_has_extension(path, ".wmf"))) {
      drawn = conversion_temp_name(run, ".bmp", "~vtp");
      bool ok = !drawn.empty() && (emf ? render_emf(path, drawn) : render_picture(path, drawn));
      if (ok) {
        source = drawn;
        target = working_file(*run, ".tif");
      } else {
        run_file_remove(drawn);
        drawn.clear();
      }
    }
    if (!target.empty() && drawn.empty() && is_bilevel_source(source)) target = working_file(*run, ".tif");

    int result = -1;
    if (!target.empty() && source != target &&
        convert_image_file(&run->converter, source.c_str(), target.c_str()) > 0) {
      result = prepare_image(run, target.c_str(), shown, resolution, bookmark_mode);
    }
    if (!target.empty()) working_file_remove(target);
    run_file_remove(drawn);
    if (result >= 0) return result;
    engine_message(run->messages, "[failed] %s\n", shown);
    return 1;
  }

  // Readable: placed as it is, or its cleaned copy in its stead.
  std::string copy = clean_page(run, path);
  if (copy.empty()) return image_to_page(run, file, display_name, resolution, bookmark_mode);
  int result = image_to_page(run, copy.c_str(), display_name, resolution, bookmark_mode);
  run_file_remove(copy);
  return result;
}

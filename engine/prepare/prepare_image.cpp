// Image preparation before a page is placed.
#include "engine/prepare/prepare_image.h"

#include "engine/prepare/bitmap.h"
#include "engine/prepare/cleaning.h"
#include "engine/input/converters.h"
#include "engine/input/file_kind.h"
#include "engine/input/page_names.h"
#include "engine/page/image_to_page.h"
#include "engine/page/page_job.h"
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

// The page's working file ("quorrel" + extension) in its scratch
// directory, recorded as this run's, or "" when the directory cannot be
// made. Each page has its own, so pages prepared at once never meet.
std::string working_file(PageJob* job, const char* extension) {
  return work_dir_file(&job->scratch, std::string("quorrel") + extension);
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

std::string clean_page(PageJob* job, const std::string& file) {
  Conversion* run = job->run;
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

  const std::string work = working_file(job, ".bmp");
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

int prepare_image(PageJob* job, const char* file, const unsigned char* known_head) {
  const char* shown = job->display.c_str();
  unsigned char read_head[kFileKindHeadSize];
  const unsigned char* head = known_head;
  if (!head && file && file_head_read(file, read_head)) head = read_head;
  if (!file || !head) {
    engine_message(&job->messages, "[failed] %s\n", shown);
    return 1;
  }
  const std::string path = file;

  if (!file_kind_image_type(head)) {
    // Not a kind the PDF writer reads: converted first.
    std::string target = working_file(job, ".jpg");
    std::string source = path;
    std::string drawn;
    const bool emf = path_has_extension(path, ".emf");
    if (!target.empty() && (emf || path_has_extension(path, ".wmf"))) {
      drawn = conversion_temp_name(job->run, ".bmp", "~vtp");
      std::string player_error;
      bool ok = !drawn.empty() &&
                (emf ? render_emf(path, drawn, &player_error) : render_picture(path, drawn, &player_error));
      if (!player_error.empty())
        engine_message(&job->messages, "cannot draw metafile %s: %s\n", shown, player_error.c_str());
      if (ok) {
        source = drawn;
        target = working_file(job, ".tif");
      } else {
        run_file_remove(drawn);
        drawn.clear();
      }
    }
    if (!target.empty() && drawn.empty() && is_bilevel_source(source)) target = working_file(job, ".tif");

    int result = -1;
    if (!target.empty() && source != target &&
        convert_image_file(&job->run->converter, source.c_str(), target.c_str()) > 0) {
      result = prepare_image(job, target.c_str());
    }
    // Placed from the target: both go once the page is placed.
    if (!target.empty()) job->leftovers.push_back({target, true});
    if (!drawn.empty()) job->leftovers.push_back({drawn, false});
    if (result >= 0) return result;
    engine_message(&job->messages, "[failed] %s\n", shown);
    return 1;
  }

  // Readable: placed as it is, or its cleaned copy in its stead.
  std::string copy = clean_page(job, path);
  if (copy.empty()) return image_prepare(job, file, head);
  int result = image_prepare(job, copy.c_str());
  job->leftovers.push_back({copy, false});
  return result;
}

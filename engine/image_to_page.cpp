// One image file becomes one page: kind by the first bytes, the image loaded
// by the PDF writer, page geometry, bookmark, placement and clean-up.
#include "engine/image_to_page.h"

#include "engine/file_kind.h"
#include "engine/jbig2_compress.h"
#include "engine/messages.h"
#include "engine/ocr_layer.h"
#include "engine/options.h"
#include "engine/page_bookmark.h"
#include "engine/split_tiff.h"
#include "pdfwriter/pdfwriter.h"
#include "platform/path.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr float kDefaultDpi = 300.0f;

bool file_exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool file_copy(const std::string& from, const std::string& to) {
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
}

// A resolution from the file is usable when 10 < r < 24400.
float usable_dpi(float r) {
  return (r > 10.0f && r < 24400.0f) ? r : kDefaultDpi;
}

bool fixed_size_usable(int points) {
  return points >= 10 && points < 24400;
}

}  // namespace

std::string page_base_name(const std::string& path) {
  PathParts parts = path_split(path);
  return parts.drive + parts.dir + parts.name + "_pg_";
}

std::string pick_alternative_image(const std::string& file) {
  PathParts parts = path_split(file);
  std::string candidate = parts.dir + parts.name + ".BKI";
  std::string base = parts.name;
  size_t cut = base.find("_pg_0");
  if (cut != std::string::npos) base.resize(cut);
  if (file_exists(parts.dir + base + ".bk0")) {
    std::remove(candidate.c_str());
    file_copy(parts.dir + base + parts.ext, candidate);
  }

  switch (g_engine_options.alternative_image_mode) {
    case 0:
      return file_exists(candidate) ? candidate : std::string();
    case 1: {
      if (!file_exists(candidate)) return std::string();
      // The replacement is rewritten as a single page: its first page
      // replaces it, further pages are dropped.
      std::string page_base = page_base_name(candidate);
      int result = split_tiff(candidate.c_str(), page_base.c_str());
      int made = split_page_count();
      int kept = 0;
      if ((result == kSplitCopied || result == kSplitConverted) && made > 0 &&
          std::rename(split_page_name(page_base, 0).c_str(), candidate.c_str()) == 0) {
        kept = 1;
      }
      for (int i = kept; i < made; ++i) std::remove(split_page_name(page_base, i).c_str());
      return candidate;
    }
    case 2: {
      if (!file_exists(candidate)) return jbig2_compress(file);
      std::string copy = page_base_name(candidate) + "0.tif";
      if (!file_copy(candidate, copy)) return candidate;
      std::string compressed = jbig2_compress(copy);
      std::remove(copy.c_str());
      // Nothing compressed: the replacement itself is the page.
      return compressed == copy ? candidate : compressed;
    }
    default:
      return std::string();
  }
}

int image_to_page(PdfDoc* doc, const char* file, const char* display_name, int resolution,
                  int bookmark_mode) {
  const EngineOptions& options = g_engine_options;
  const char* shown = display_name ? display_name : file;
  unsigned char head[kFileKindHeadSize];
  if (!file || !file_head_read(file, head)) {
    engine_message("[failed] %s\n", shown);
    return 1;
  }
  const std::string given = file;
  std::string replacement;
  std::string use = given;
  if (options.ocr_on) run_ocr(file);

  if (file_kind_is_tiff(head)) {
    std::string alternative = pick_alternative_image(given);
    if (!alternative.empty()) {
      use = alternative;
      replacement = alternative;
    }
  }

  const char* type = nullptr;
  if (!file_head_read(use.c_str(), head) || !(type = file_kind_image_type(head))) {
    engine_message("[failed] %s\n", shown);
    return 1;
  }
  int image = image_open_file(doc, type, use.c_str(), "", 0);
  if (image < 0) {
    engine_message("[failed] %s\n", shown);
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
  page_bookmark_add(doc, display_name, bookmark_mode);
  g_engine_options.page_counter++;
  // With OCR the scaled image gets its own graphics state and the words go
  // over it in unscaled points: drawn under the opaque image, words shown
  // with "HideOCRedText" off could not be seen.
  if (options.ocr_on) gstate_save(doc);
  coords_scale(doc, scale_x, scale_y);
  image_place(doc, image, 0, 0, 1.0f);
  if (options.ocr_on) {
    gstate_restore(doc);
    ocr_text_layer(doc, file, height, scale_x, scale_y, display_name);
  }
  engine_message("[OK] %s\n", shown);
  image_close(doc, image);
  page_end(doc);

  // A replacement made for this page goes; so does the OCR by-product.
  if (options.ocr_on) {
    if (replacement.empty())
      replacement = use;
    else if (strcasecmp(replacement.c_str(), given.c_str()) != 0)
      std::remove(replacement.c_str());
    PathParts parts = path_split(replacement);
    std::remove((parts.dir + parts.name + ".pst").c_str());
  } else if (!replacement.empty() && replacement != given) {
    std::remove(replacement.c_str());
  }
  return 0;
}

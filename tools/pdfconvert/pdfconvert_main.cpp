// pdfconvert [OPTION VALUE | -monochrome]... SOURCE DESTINATION
//
// Reads every image of SOURCE, applies the ImageMagick-style options and
// writes DESTINATION in the format of its extension, all images in one file
// when the format holds several (a multi-page TIFF), else one file each,
// named as _convert names them. Options:
//   -compress TYPE    None, Group4, Fax, LZW, Zip, JPEG, RLE, ... (as ImageMagick names them)
//   -density XxY      resolution in pixels per inch (or per -units), "200" for both
//   -units UNITS      PixelsPerInch or PixelsPerCentimeter
//   -quality N        1 to 100 (JPEG and Zip)
//   -type TYPE        Bilevel, Grayscale, Palette, TrueColor, ...
//   -monochrome       make the images black and white
// Exit code 0 on success, 1 when the images could not be read or written, 2
// for a wrong command line (an unknown option among them). ImageMagick's own
// programs are never run.
#include "tools/convert/image_convert.h"
#include "tools/convert/magick_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Options {
  std::optional<MagickCore::CompressionType> compress;
  std::optional<Magick::Geometry> density;
  std::optional<MagickCore::ResolutionType> units;
  std::optional<std::size_t> quality;
  std::optional<MagickCore::ImageType> type;
};

// Reads a value of one of ImageMagick's option tables, -1 if unknown.
long parse_table(MagickCore::CommandOption table, const std::string& value) {
  return MagickCore::ParseCommandOption(table, MagickCore::MagickFalse, value.c_str());
}

// A positive decimal number of at most six digits before the point.
bool parse_number(const std::string& text, double& out) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return *end == '\0' && out > 0 && out < 1e6;
}

// "XxY" or "X" for both.
bool parse_density(const std::string& value, Magick::Geometry& out) {
  const auto x_pos = value.find('x');
  double x = 0, y = 0;
  if (!parse_number(value.substr(0, x_pos), x)) return false;
  if (x_pos == std::string::npos)
    y = x;
  else if (!parse_number(value.substr(x_pos + 1), y))
    return false;
  out = Magick::Geometry(std::max<std::size_t>(1, static_cast<std::size_t>(x + 0.5)),
                         std::max<std::size_t>(1, static_cast<std::size_t>(y + 0.5)));
  return true;
}

// Fills `options` from the option words; false with a message on error.
bool parse_options(const std::vector<std::string>& words, Options& options, std::string& error) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& name = words[i];
    if (name == "-monochrome") {
      options.type = MagickCore::BilevelType;
      continue;
    }
    const bool takes_value =
        name == "-compress" || name == "-density" || name == "-units" || name == "-quality" || name == "-type";
    if (!takes_value) {
      error = "unknown option " + name;
      return false;
    }
    if (i + 1 >= words.size()) {
      error = "option " + name + " needs a value";
      return false;
    }
    const std::string& value = words[++i];
    bool ok = true;
    if (name == "-compress") {
      const long v = parse_table(MagickCore::MagickCompressOptions, value);
      ok = v >= 0;
      if (ok) options.compress = static_cast<MagickCore::CompressionType>(v);
    } else if (name == "-density") {
      Magick::Geometry g;
      ok = parse_density(value, g);
      if (ok) options.density = g;
    } else if (name == "-units") {
      const long v = parse_table(MagickCore::MagickResolutionOptions, value);
      ok = v > 0;
      if (ok) options.units = static_cast<MagickCore::ResolutionType>(v);
    } else if (name == "-quality") {
      char* end = nullptr;
      const long v = std::strtol(value.c_str(), &end, 10);
      ok = *end == '\0' && v >= 1 && v <= 100;
      if (ok) options.quality = static_cast<std::size_t>(v);
    } else {
      const long v = parse_table(MagickCore::MagickTypeOptions, value);
      ok = v > 0;
      if (ok) options.type = static_cast<MagickCore::ImageType>(v);
    }
    if (!ok) {
      error = "bad value for " + name + ": " + value;
      return false;
    }
  }
  return true;
}

void apply(const Options& options, Magick::Image& image) {
  if (options.type) image.type(*options.type);
  if (options.density) {
    image.density(*options.density);
    image.resolutionUnits(options.units.value_or(MagickCore::PixelsPerInchResolution));
  } else if (options.units) {
    image.resolutionUnits(*options.units);
  }
  if (options.compress) image.compressType(*options.compress);
  if (options.quality) image.quality(*options.quality);
}

bool format_holds_many(const std::string& format) {
  MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
  const MagickCore::MagickInfo* info = MagickCore::GetMagickInfo(format.c_str(), exception);
  MagickCore::DestroyExceptionInfo(exception);
  return info != nullptr && info->adjoin != MagickCore::MagickFalse;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pdfconvert [options] SOURCE DESTINATION\n");
    return 2;
  }
  const std::string source = argv[argc - 2], destination = argv[argc - 1];
  Options options;
  std::string error;
  if (!parse_options(std::vector<std::string>(argv + 1, argv + argc - 2), options, error) || source.empty()) {
    std::fprintf(stderr, "pdfconvert: %s\n", error.empty() ? "empty source name" : error.c_str());
    return 2;
  }

  try {
    magick_io::start(magick_io::Host::program);
    const std::string format = magick_io::format_for_path(destination);
    if (format.empty()) {
      std::fprintf(stderr, "pdfconvert: no image format for the extension of %s\n", destination.c_str());
      return 2;
    }
    magick_io::Deadline deadline;
    std::list<Magick::Image> images;
    if (!magick_io::read_images(source, images, deadline, error)) {
      std::fprintf(stderr, "pdfconvert: %s\n", error.c_str());
      return 1;
    }
    for (auto& image : images) {
      magick_io::prepare_for_page(image, format);
      apply(options, image);
    }
    if (images.size() == 1 || format_holds_many(format)) {
      if (!magick_io::write_images(images, format, destination, deadline, error)) {
        std::fprintf(stderr, "pdfconvert: %s\n", error.c_str());
        return 1;
      }
      return 0;
    }
    int index = 0;
    for (auto& image : images) {
      std::list<Magick::Image> one{image};
      if (!magick_io::write_images(one, format, image_output_name(destination, index++), deadline, error)) {
        std::fprintf(stderr, "pdfconvert: %s\n", error.c_str());
        return 1;
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfconvert: %s\n", e.what());
    return 1;
  }
}

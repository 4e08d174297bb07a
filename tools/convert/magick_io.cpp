#include "tools/convert/magick_io.h"

#include "common/image_limits.h"
#include "tools/convert/pcx_mono.h"
#include "tools/convert/source_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace magick_io {
namespace {

// Larger sources are refused rather than read into memory.
constexpr std::uintmax_t max_source_bytes = 1024ull * 1024 * 1024;

bool read_whole_file(const std::string& path, std::string& data, std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size <= 0 || static_cast<std::uintmax_t>(size) > max_source_bytes) {
    error = size <= 0 ? "empty file " + path : "file too large " + path;
    return false;
  }
  data.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(data.data(), size)) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

// ImageMagick's progress report: cancels the operation once the deadline
// has passed.
MagickCore::MagickBooleanType check_deadline(const char*, const MagickCore::MagickOffsetType,
                                             const MagickCore::MagickSizeType, void* client_data) {
  auto* deadline = static_cast<Deadline*>(client_data);
  if (!deadline->passed && std::chrono::steady_clock::now() >= deadline->end) deadline->passed = true;
  return deadline->passed ? MagickCore::MagickFalse : MagickCore::MagickTrue;
}

void limit_resources(Host host) {
  using namespace MagickCore;
  // Pixels of one decoded raster at 4 bytes each, as the PDF writer's
  // readers allow them; ImageMagick's own pixels take more (16 bits per
  // channel), hence twice the bytes in mapped memory and on disk.
  SetMagickResourceLimit(WidthResource, kImageMaxSide);
  SetMagickResourceLimit(HeightResource, kImageMaxSide);
  SetMagickResourceLimit(AreaResource, kImageMaxDecodedBytes / 4);
  SetMagickResourceLimit(MemoryResource, kImageMaxDecodedBytes);
  SetMagickResourceLimit(MapResource, 2 * static_cast<MagickSizeType>(kImageMaxDecodedBytes));
  SetMagickResourceLimit(DiskResource, 2 * static_cast<MagickSizeType>(kImageMaxDecodedBytes));
  if (host == Host::program) SetMagickResourceLimit(TimeResource, kConvertSeconds);
}

}  // namespace

void resolution_set(Magick::Image& image, double xdpi, double ydpi) {
  // Magick++'s density setter takes whole numbers only.
  image.modifyImage();
  MagickCore::Image* core = image.image();
  core->units = MagickCore::PixelsPerInchResolution;
  core->x_resolution = xdpi;
  core->y_resolution = ydpi;
}

void start(Host host) {
  static std::once_flag once;
  std::call_once(once, [host] {
    Magick::InitializeMagick(nullptr);
    limit_resources(host);
  });
}

bool read_images(const std::string& path, std::list<Magick::Image>& images, Deadline& deadline, std::string& error) {
  images.clear();
  std::string data;
  if (!read_whole_file(path, data, error)) return false;
  const std::string format =
      source_format_decide(path, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  if (format.empty()) {
    error = "not an image format the converter reads: " + path;
    return false;
  }
  // A one-bit PCX picture goes in as the bitmap it holds.
  std::string pbm;
  double pcx_xdpi = 0, pcx_ydpi = 0;
  const bool pcx_mono = format == "PCX" && pcx_mono_to_pbm(data, pbm, &pcx_xdpi, &pcx_ydpi);
  try {
    Magick::Blob blob = pcx_mono ? Magick::Blob(pbm.data(), pbm.size()) : Magick::Blob(data.data(), data.size());
    Magick::ReadOptions options;
    options.quiet(true);  // warnings (unknown tags and the like) are not failures
    // "FORMAT:" makes ImageMagick read with that coder and nothing else.
    MagickCore::ImageInfo* info = options.imageInfo();
    std::snprintf(info->filename, sizeof info->filename, "%s:source", pcx_mono ? "PBM" : format.c_str());
    MagickCore::SetImageInfoProgressMonitor(info, check_deadline, &deadline);
    Magick::readImages(&images, blob, options);
  } catch (const Magick::Exception& e) {
    error = e.what();
    images.clear();
    return false;
  }
  if (deadline.passed) {
    error = "took too long: " + path;
    images.clear();
    return false;
  }
  if (images.empty()) {
    error = "no image in " + path;
    return false;
  }
  // A layered picture is one page: its first image is the merged picture,
  // the others are its layers.
  if (format == "PSD") images.resize(1);
  if (pcx_mono && pcx_xdpi > 0 && pcx_ydpi > 0) resolution_set(images.front(), pcx_xdpi, pcx_ydpi);
  return true;
}

std::string format_for_path(const std::string& path) {
  const std::string ext = file_extension_lower(path);
  if (ext.empty() || !std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c); })) return {};
  if (ext == "tif" || ext == "tiff") return "TIFF";
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return "JPEG";
  // The plain 40-byte info header, which every BMP reader knows.
  if (ext == "bmp" || ext == "dib") return "BMP3";
  std::string format = ext;
  std::transform(format.begin(), format.end(), format.begin(), [](unsigned char c) { return std::toupper(c); });
  MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
  const MagickCore::MagickInfo* info = MagickCore::GetMagickInfo(format.c_str(), exception);
  MagickCore::DestroyExceptionInfo(exception);
  if (info == nullptr || info->encoder == nullptr) return {};
  return format;
}

void prepare_for_page(Magick::Image& image, const std::string& format) {
  // Rows stored bottom-up or turned (a Targa picture, a TIFF or JPEG with
  // an orientation) are brought upright: not every format can say how its
  // rows lie.
  image.autoOrient();
  // A resolution per centimetre becomes one per inch before a format that
  // keeps whole numbers (JFIF) rounds it: 3937 pixels per metre stays 100 dpi.
  if (image.resolutionUnits() == MagickCore::PixelsPerCentimeterResolution)
    resolution_set(image, image.xResolution() * 2.54, image.yResolution() * 2.54);
  // JFIF keeps whole numbers, and the encoder would cut 99.9998 to 99.
  if (format == "JPEG" && image.resolutionUnits() == MagickCore::PixelsPerInchResolution)
    resolution_set(image, std::round(image.xResolution()), std::round(image.yResolution()));
  // Photo CD pictures are decoded in YCC; every encoder but BMP's would
  // store those numbers as if they were RGB.
  if (image.colorSpace() == MagickCore::YCCColorspace) image.colorSpace(MagickCore::sRGBColorspace);
  if (image.matte()) {
    image.backgroundColor(Magick::Color("white"));
    image.alphaChannel(MagickCore::RemoveAlphaChannel);
    image.matte(false);
  }
  // Looks at the pixels: every pixel pure black or pure white.
  MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
  const bool bilevel = MagickCore::IdentifyImageMonochrome(image.constImage(), exception) != MagickCore::MagickFalse;
  MagickCore::DestroyExceptionInfo(exception);
  if (bilevel) image.type(MagickCore::BilevelType);
  if (format == "TIFF") image.compressType(bilevel ? MagickCore::Group4Compression : MagickCore::LZWCompression);
}

bool write_images(std::list<Magick::Image>& images, const std::string& format, const std::string& path,
                  const Deadline& deadline, std::string& error) {
  if (images.empty() || format.empty()) {
    error = "nothing to write";
    return false;
  }
  Magick::Blob blob;
  try {
    for (auto& image : images) image.magick(format);
    if (images.size() == 1)
      images.front().write(&blob);
    else
      Magick::writeImages(images.begin(), images.end(), &blob, true);
  } catch (const Magick::Exception& e) {
    error = e.what();
    return false;
  }
  if (deadline.passed) {
    error = "took too long: " + path;
    return false;
  }
  if (blob.length() == 0) {
    error = "encoder gave no data";
    return false;
  }

  // Write beside the destination, then rename over it.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const auto* bytes = static_cast<const char*>(blob.data());
  std::size_t done = 0;
  while (done < blob.length()) {
    const ssize_t n = ::write(fd, bytes + done, blob.length() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  if (done != blob.length() || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace magick_io

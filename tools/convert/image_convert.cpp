/*
 * Converts one source into one or more destination files. image_convert_file starts the converter,
 * maps the destination extension to a format, and reads every image under one shared deadline. It
 * then prepares and writes each image on its own, under the name image_output_name derives from
 * the image's position.
 */
#include "tools/convert/image_convert.h"

#include "tools/convert/magick_io.h"

#include <cctype>

namespace {

// Adds `amount` to the decimal number in `digits`, keeping its width at least.
std::string add_decimal(std::string digits, unsigned amount) {
  unsigned carry = amount;
  // Adds from the last digit leftwards. Example: "0099" + 3 gives "0102", and "99" + 1 leaves a
  // carry of 1, which becomes "100".
  for (std::size_t i = digits.size(); i-- > 0 && carry > 0;) {
    const unsigned v = static_cast<unsigned>(digits[i] - '0') + carry;
    digits[i] = static_cast<char>('0' + v % 10);
    carry = v / 10;
  }
  if (carry > 0) digits.insert(0, std::to_string(carry));
  return digits;
}

}  // namespace

std::string image_output_name(const std::string& path, int index) {
  if (index <= 0) return path;
  const auto slash = path.find_last_of('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  auto dot = path.find_last_of('.');
  // A dot in the directory part, or one that starts the file name, does not count as an extension.
  if (dot == std::string::npos || dot <= name_start) dot = path.size();

  std::size_t end = dot;
  while (end > name_start && !std::isdigit(static_cast<unsigned char>(path[end - 1]))) --end;
  if (end == name_start) return path.substr(0, dot) + std::to_string(index) + path.substr(dot);
  std::size_t begin = end;
  while (begin > name_start && std::isdigit(static_cast<unsigned char>(path[begin - 1]))) --begin;
  return path.substr(0, begin) + add_decimal(path.substr(begin, end - begin), static_cast<unsigned>(index)) +
         path.substr(end);
}

int image_convert_file(const std::string& source, const std::string& destination, magick_io::Host host,
                       std::string& error) {
  magick_io::start(host);
  const std::string format = magick_io::format_for_path(destination);
  if (format.empty()) {
    error = "no image format for the extension of " + destination;
    return 0;
  }
  magick_io::Deadline deadline;
  std::list<Magick::Image> images;
  if (!magick_io::read_images(source, images, deadline, error)) return 0;

  int written = 0;
  for (auto& image : images) {
    std::list<Magick::Image> one;
    try {
      magick_io::prepare_for_page(image, format);
      one.push_back(image);
    } catch (const Magick::Exception& e) {
      error = e.what();
      return 0;
    }
    // The count of images written so far is the index, so image k goes to the k-th derived name.
    if (!magick_io::write_images(one, format, image_output_name(destination, written), deadline, error)) return 0;
    ++written;
  }
  return written;
}

/*
 * Copies the fuzz bytes into an anonymous memory file, opens it through its /proc/self/fd path as
 * an image of the given type, and places it at half scale on a 612 by 792 page.
 */
#include "tests/fuzz/fuzz_image.h"

#include "pdfwriter/pdfwriter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int fuzz_image(const char* type, const uint8_t* data, size_t size) {
  // The readers take file names: an anonymous memory file serves.
  int fd = memfd_create("fuzz-image", 0);
  if (fd < 0) return 0;
  size_t done = 0;
  // A short or failed write ends the copy, and the reader then sees only the bytes written so far.
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);

  PdfDoc* doc = doc_create();
  if (doc && doc_open_file(doc, "") == 1) {
    page_begin(doc, 612, 792);
    int image = image_open_file(doc, type, path.c_str(), "", 0);
    if (image >= 0) {
      value_get(doc, "imagewidth", static_cast<float>(image));
      value_get(doc, "resx", static_cast<float>(image));
      coords_scale(doc, 0.5f, 0.5f);
      image_place(doc, image, 0, 0, 1.0f);
      image_close(doc, image);
    }
    page_end(doc);
    doc_close(doc);
  }
  doc_delete(doc);
  close(fd);
  return 0;
}

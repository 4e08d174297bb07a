/*
 * Builds the test PDF through the writer's C-style calls: create a document, open the output file,
 * set the title, draw one page of text and the photo, then close. Success is reported only if the
 * writer recorded no failure, the font and image loaded, and the file exists.
 */
#include "engine_pdf.h"

#include "pdfwriter/pdfwriter.h"
#include "test_support.h"

namespace crypt_test {

bool make_engine_pdf(const std::string& path, const std::string& photo) {
  PdfDoc* doc = doc_create();
  if (!doc) return false;
  if (doc_open_file(doc, path.c_str()) != 1) {
    doc_delete(doc);
    return false;
  }
  info_set(doc, "Title", "Engine (page) title");
  page_begin(doc, 612, 792);
  int font = font_find(doc, "Helvetica", "winansi", 0);
  font_set(doc, font, 20);
  text_show_at(doc, "Written by our own PDF writer", 72, 720);
  text_show_at(doc, "Second line (with parens)", 72, 690);
  int image = image_open_file(doc, "jpeg", photo.c_str(), "", 0);
  if (image >= 0) {
    image_place(doc, image, 72, 300, 0.5f);
    image_close(doc, image);
  }
  page_end(doc);
  doc_close(doc);
  bool ok = !doc_failed(doc) && image >= 0 && font >= 0;
  doc_delete(doc);
  return ok && file_exists(path);
}

}  // namespace crypt_test

// Runs Tesseract's page layout analysis and recognition on one image and
// collects the recognised words with their bounding boxes.

#include "tools/ocreng/ocr_words.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

namespace {

// Resolution assumed for images that do not state one.
constexpr int DEFAULT_RESOLUTION = 300;

// pixDestroy takes the address of a pointer, so the deleter passes its own copy.
struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

}  // namespace

const char* ocr_language_name(int language) {
  switch (language) {
    case 0:
      return "chi_sim";
    case 1:
      return "eng";
    case 2:
      return "chi_tra";
    default:
      return nullptr;
  }
}

// Words are appended to *words. BoundingBox gives corner coordinates, which are turned into width
// and height below.
bool ocr_words_read(const char* image_path, const char* tesseract_language, std::vector<OcrWord>* words,
                    std::string* error) {
  std::unique_ptr<Pix, PixDeleter> pix(pixRead(image_path));
  if (!pix) {
    *error = std::string("cannot read the image ") + image_path;
    return false;
  }

  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, tesseract_language) != 0) {
    *error = std::string("no Tesseract data for ") + tesseract_language;
    return false;
  }
  api.SetImage(pix.get());
  // An image that states no resolution reports 0 or less, so 300 dpi is supplied instead.
  if (pixGetXRes(pix.get()) <= 0) api.SetSourceResolution(DEFAULT_RESOLUTION);
  if (api.Recognize(nullptr) != 0) {
    *error = "recognition failed";
    api.End();
    return false;
  }

  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  const tesseract::PageIteratorLevel level = tesseract::RIL_WORD;
  if (it && !it->Empty(level)) {
    do {
      std::unique_ptr<char[]> text(it->GetUTF8Text(level));
      int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      // In a do-while loop, continue jumps to the loop condition, so Next still advances past a
      // word without text or box.
      if (!text || !it->BoundingBox(level, &x1, &y1, &x2, &y2)) continue;
      OcrWord word{x1, y1, x2 - x1, y2 - y1, text.get()};
      if (!word.text.empty()) words->push_back(std::move(word));
    } while (it->Next(level));
  }
  // The iterator reads the api's results, so it is released before End.
  it.reset();
  api.End();
  return true;
}

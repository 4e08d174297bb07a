// Word recognition with Tesseract: the words of an image with their boxes.
#pragma once

#include <string>
#include <vector>

struct OcrWord {
  int left;  // pixels from the image's left edge
  int top;   // pixels from the image's top edge
  int width;
  int height;
  std::string text;  // UTF-8
};

// The Tesseract language of an OCR language number: 0 simplified Chinese,
// 1 English, 2 traditional Chinese; null for any other number.
const char* ocr_language_name(int language);

// Recognises the words of the image file (first image of a multi-image file).
// False with a message in *error when the image or the language data cannot
// be loaded.
bool ocr_words_read(const char* image_path, const char* tesseract_language, std::vector<OcrWord>* words,
                    std::string* error);

// The OCR text layer: the outside OCR program leaves the recognised words of
// a page image in a text file beside it ("left,top,width,height,word" per
// line, pixels from the top-left corner); the words are laid over the page,
// invisible by default, at their places and in their heights.
#pragma once

#include <string>
#include <vector>

struct PdfDoc;

// Makes sure the OCR text file of the image exists, running the OCR program
// for the run's OCR language when it does not. The text file of a whole
// input serves its first page.
void run_ocr(const char* image_file);

// Writes the words of the image's OCR text file onto the current page and
// deletes the file. The scales are points per pixel; positions are in points
// (the page's coordinates are not scaled yet). Without a text file the input
// (display_name without its "(page:" part) is logged as failed and copied
// into the collection directory.
void ocr_text_layer(PdfDoc* doc, const char* image_file, float image_height, float scale_x, float scale_y,
                    const char* display_name);

// One word of the OCR text file.
struct OcrWord {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::string word;  // at most kOcrWordMax bytes, no blanks
};

constexpr size_t kOcrLineMax = 4095;  // bytes of a line that are read
constexpr size_t kOcrWordMax = 499;   // bytes of a word that are kept

// The OCR text file of an image: its directory and name with ".txt".
std::string ocr_text_path(const std::string& image_file);

// Parses one line. False for a line that is not kept: fewer than four
// numbers, a negative left or top, or an empty word. A line with four numbers
// and no word gives the word " ".
bool ocr_line_parse(const std::string& line, OcrWord* word);

// Groups the words, in file order, into text lines: a word joins the current
// line while its top is closer to the line's top than the line's height; the
// line then takes the smaller top and the larger height. Every word of a
// finished line gets the line's top and height.
void ocr_words_group(std::vector<OcrWord>* words);

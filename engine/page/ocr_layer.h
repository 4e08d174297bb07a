// The OCR text layer: the outside OCR program leaves the recognised words of
// a page image in a text file beside it ("left,top,width,height,word" per
// line, pixels from the top-left corner); the words are laid over the page,
// invisible by default, at their places and in their heights.
#pragma once

#include <string>
#include <vector>

struct PdfDoc;
struct WorkDir;

// The OCR text of one page, as run_ocr found or made it.
struct OcrPage {
  std::string image;         // the page's image file
  std::string words;         // the word file to read; "" when there is none
  bool words_owned = false;  // made by this run (in the page's working
                             // directory): deleted once read. A word file
                             // found beside the image is only read.
  int language = 0;          // the OCR language (-x): 0 simplified Chinese, 1 Latin, 2 traditional Chinese
};

// Finds the OCR text of the image: the text of the whole input for the
// first page of a split input, else the text file beside the image, each
// only when it holds nothing but word lines (ocr_word_file_usable). Without
// one the OCR program of language is run (waited for up to wait_ms) on a link to the image
// in the page's working directory, so that its word file and whatever else
// it leaves there (a ".BKI" replacement, a ".pst" by-product) are this
// run's and never land beside the user's files.
OcrPage run_ocr(const char* image_file, int language, int wait_ms, WorkDir* work);

// Writes the words of the page's word file onto the current page and
// deletes the file when it is the run's own. The scales are points per
// pixel; positions are in points (the page's coordinates are not scaled
// yet). Without a word file the input (display_name without its "(page:"
// part) is logged as failed and copied into the collection directory.
void ocr_text_layer(PdfDoc* doc, const OcrPage& page, float image_height, float scale_x, float scale_y,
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

// True when path is a regular file of at least one line and every line is
// a word line: four comma-separated whole numbers, then the end of the line
// or a comma and the word. A notes file that happens to carry the word
// file's name is not taken for the OCR program's result.
bool ocr_word_file_usable(const std::string& path);

// Parses one line. False for a line that is not kept: fewer than four
// numbers, a negative left or top, or an empty word. A line with four numbers
// and no word gives the word " ".
bool ocr_line_parse(const std::string& line, OcrWord* word);

// Groups the words, in file order, into text lines: a word joins the current
// line while its top is closer to the line's top than the line's height; the
// line then takes the smaller top and the larger height. Every word of a
// finished line gets the line's top and height. Returns the index of each
// line's first word.
std::vector<size_t> ocr_words_group(std::vector<OcrWord>* words);

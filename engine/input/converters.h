// The outside image converters.
#pragma once

#include <mutex>

// What a run keeps for the image converter: the wait limit of the program
// and the converter library, loaded on first use.
// The pages of a run prepared at once share it: the library is loaded and
// called by one of them at a time (its image library is not known to be thread-safe); the
// converter program runs in as many children as there are callers.
struct ImageConverter {
  int wait_ms = 60000;      // the run's child wait limit
  void* library = nullptr;  // libImgDll.so, or null until needed
  std::mutex library_lock;  // held while library is loaded or called
};

// Lets go of the converter library. It stays loaded in the process (the
// image library inside is not made to be unloaded and loaded again).
void image_converter_close(ImageConverter* converter);

// Converts source into destination with the converter program "pdfconvert"
// (found beside the engine, else on PATH), giving it options (ImageMagick
// style, e.g. "-compress lzw"; may be empty). The destination is deleted
// first. Returns true when the destination exists afterwards.
bool convert_with_tool(const char* source, const char* destination, const char* options);

// Converts source into destination (format from its extension) with the
// converter program "_convert" or the library ImgDll. Returns the number of
// images written, 0 on failure. The program is looked for beside the
// engine, then on PATH; when it is missing, fails or runs over the wait
// limit, the library (beside the engine) is tried. A null converter stands
// for the defaults, with the library let go again afterwards.
int convert_image_file(ImageConverter* converter, const char* source, const char* destination);

// The outside image converters.
#pragma once

// Converts source into destination with the converter program "pdfconvert"
// (found beside the engine, else on PATH), giving it options (ImageMagick
// style, e.g. "-compress lzw"; may be empty). The destination is deleted
// first. Returns true when the destination exists afterwards.
bool convert_with_tool(const char* source, const char* destination, const char* options);

// Converts source into destination (format from its extension) with the
// converter program "_convert" or the library ImgDll. Returns the number of
// images written, 0 on failure. The program is looked for beside the
// engine, then on PATH; when it is missing, fails or runs over the wait
// limit, the library (beside the engine) is tried.
int convert_image_file(const char* source, const char* destination);

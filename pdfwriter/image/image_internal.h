// Image objects of the PDF writer: the image and XObject tables, the data
// sources image streams are written from, and the entry points of the file
// readers. Shared by the files of pdfwriter/image and by the core's close
// sequence, page resources and named values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PdfDoc;
struct PdfImage;

// Colour space of an image; the number is what is stored.
enum ColorKind {
  COLOR_DEVICE_GRAY = 0,
  COLOR_DEVICE_RGB = 1,
  COLOR_DEVICE_CMYK = 2,
  COLOR_CAL_GRAY = 3,
  COLOR_CAL_RGB = 4,
  COLOR_LAB = 5,
  COLOR_INDEXED = 6,
  COLOR_PATTERN = 7,
  COLOR_SEPARATION = 8,
  COLOR_IMAGE_MASK = 9,
};

// Filter of the image data as written.
enum ImageFilter {
  FILTER_NONE = 0,
  FILTER_LZW = 1,
  FILTER_RUN_LENGTH = 2,
  FILTER_CCITT_FAX = 3,
  FILTER_DCT = 4,
  FILTER_FLATE = 5,
  FILTER_JBIG2 = 6,
};

// Where the bytes of an image stream come from while it is written:
// init prepares, every fill makes `available` bytes at `next` available
// (0 at the end), terminate releases what init took.
struct ImageSource {
  const unsigned char* next;
  size_t available;
  void (*init)(PdfDoc* doc, ImageSource* source);
  int (*fill)(PdfDoc* doc, ImageSource* source);
  void (*terminate)(PdfDoc* doc, ImageSource* source);
  unsigned char* buffer;
  size_t buffer_size;
  PdfImage* image;    // the image the source reads for
  long start_offset;  // sources over a range of a file
  long length_limit;
  long bytes_done;
};

// Private state of the readers (only the fields of the active reader count).
struct ImageReaderState {
  long data_offset;  // JPEG: start-of-image marker; JBIG2: image stream
  long data_length;
  long globals_offset;  // JBIG2 globals stream in the file
  long globals_length;
  long globals_object;  // object number written for the globals, 0 = none
  void* tiff;           // libtiff handle
  uint32_t strip_count;
  uint32_t current_strip;
  int reverse_bits;       // FillOrder 2 data copied as they are
  int premultiplied;      // decoded colour is premultiplied by its alpha
  uint64_t file_size;     // bounds the strips read from the file
  unsigned char* raster;  // decoded pixels (TIFF RGBA or CMYK rows, PNG rows)
  size_t raster_size;
  size_t row_size;                   // bytes of one decoded row in the raster
  int pixel_alpha;                   // PNG: decoded pixels end with an alpha byte (2: palette alpha added)
  unsigned char palette_alpha[256];  // PNG: alpha of each palette entry
  uint32_t row;                      // next output row
  void* png;                         // libpng read and info structures
  void* png_info;
  unsigned char** rows;  // row pointers into the raster (PNG)
  uint32_t idat_left;    // bytes left in the current IDAT chunk
  int idat_last;         // the current IDAT chunk is the last one
  // GIF code repacking
  int code_width;
  int next_code;
  uint32_t in_bits;  // LSB-first input accumulator
  int in_count;
  uint32_t out_bits;  // MSB-first pending output bits
  int out_count;
  int table_full;
  int block_done;  // the terminator sub-block was read
};

// One slot of the image table.
struct PdfImage {
  FILE* file;
  char* name;
  float width;
  float height;
  int bits;
  int components;
  ImageFilter filter;
  ColorKind color;
  int invert;
  int has_key;
  unsigned char key[4];
  int mask;
  int predictor;
  int palette_size;
  const unsigned char* palette;
  long palette_object;
  float resx;
  float resy;
  int in_use;
  char decode_parms[128];  // extra DecodeParms entries; empty for none
  int strips;
  int rows_per_strip;
  int passthrough;
  int source_failed;  // the source hit a read error while writing
  ImageReaderState reader;
  int first_xobject;
  ImageSource source;
  int orientation;  // 1-8 (0 counts as 1): where the stored first row and column belong
  // Soft mask: 8-bit alpha rows, top row first; fill is null for an image
  // without partial transparency. Written after the image, with Flate.
  ImageSource alpha;
  long smask_object;
};

enum { XOBJECT_IN_USE = 1, XOBJECT_ON_PAGE = 2 };
enum { XOBJECT_KIND_IMAGE = 1 };

struct XObjectEntry {
  long object;
  int flags;
  int kind;
};

// Tables, created at open and released at close.
void image_table_init(PdfDoc* doc);
void image_table_free(PdfDoc* doc);
void xobject_table_init(PdfDoc* doc);
void xobject_table_free(PdfDoc* doc);
void image_slot_reset(PdfImage* image);
void image_release(PdfDoc* doc, int image);

// Writes one image XObject (one strip of it when `first` is 0) from the
// slot's source.
void image_write_xobject(PdfDoc* doc, int image, int first);
int xobject_add(PdfDoc* doc, int kind);
void xobjects_write_resources(PdfDoc* doc);

// Upright size and resolution of an image: orientations 5 to 8 exchange
// the axes.
float image_upright_width(const PdfImage* image);
float image_upright_height(const PdfImage* image);
float image_upright_resx(const PdfImage* image);
float image_upright_resy(const PdfImage* image);

// Soft masks. image_alpha_attach looks at the alpha byte (at alpha_offset
// in pixels of pixel_stride bytes) of the reader's decoded raster (rows of
// reader.row_size bytes, top row first) and, when some pixel is not fully
// opaque, sets the image's alpha source to it. Returns whether it did.
bool image_alpha_attach(PdfImage* image, size_t pixel_stride, size_t alpha_offset);
// Writes the soft mask object of an image whose alpha source is set.
void image_smask_write(PdfDoc* doc, PdfImage* image);
// A colour sample premultiplied by alpha, brought back to its own value.
unsigned char alpha_unpremultiply(unsigned value, unsigned alpha);

// Stream copies: every chunk the source fills goes to the output, as it is
// or through Flate.
void source_copy(PdfDoc* doc, ImageSource* source);
void source_copy_compressed(PdfDoc* doc, ImageSource* source);
// "/Length n 0 R", the end of the dictionary, the stream keyword, the data
// from `source` (through Flate when `compressed`) and the length object
// after the stream.
void stream_write(PdfDoc* doc, ImageSource* source, bool compressed);

// The slot of a valid image number, or null.
PdfImage* image_slot(PdfDoc* doc, int image);

// The slot of an image number inside the table, in use or not (readers).
PdfImage* image_slot_any(PdfDoc* doc, int image);

// Options a reader accepts (bit set passed to image_option_apply).
enum {
  OPTION_PAGE = 1,
  OPTION_MASK = 2,
  OPTION_MASKED = 4,
  OPTION_INVERT = 8,
  OPTION_IGNOREMASK = 16,
  OPTION_COLORIZE = 32,
};

// Applies a reader option to slot `image`. Returns 1 when it is accepted,
// else reports class 9 and returns 0 (the reader then fails the open).
// `jpeg_format` selects the JPEG reader's report format for "masked".
int image_option_apply(PdfDoc* doc, int image, const char* option, int number, unsigned accepted, const char* filename,
                       int jpeg_format);

// Readers: fill slot `image` from the file and write its XObjects; return
// the slot number or -1.
int tiff_image_read(PdfDoc* doc, int image, const char* filename, const char* option, int number);
int jpeg_image_read(PdfDoc* doc, int image, const char* filename, const char* option, int number);
int png_image_read(PdfDoc* doc, int image, const char* filename, const char* option, int number);
int gif_image_read(PdfDoc* doc, int image, const char* filename, const char* option, int number);
int jbig2_image_read(PdfDoc* doc, int image, const char* filename, const char* option, int number);

// Points the JBIG2 source at the globals stream (1) or the image stream (0).
void jbig2_source_select(PdfImage* img, int globals);

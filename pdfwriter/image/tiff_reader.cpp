// TIFF reader on libtiff. Compressed strips whose coding PDF can decode
// (CCITT fax, LZW, Deflate, PackBits) are copied as they are, one image
// XObject per strip; everything else is decoded by libtiff and written
// through Flate by the image writer.
#include "pdfwriter/image/image_internal.h"
#include "pdfwriter/core/pdf_internal.h"
#include "common/image_limits.h"
#include "pdfwriter/image/orientation.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstring>

namespace {

// Bounds each side of the image; width and height are checked against it before any sizes are
// derived from them.
constexpr uint32_t kMaxDimension = kImageMaxSide;
constexpr size_t kMaxDecoded = kImageMaxDecodedBytes;  // decoded raster cap
// Passed to TIFFOpenOptionsSetMaxSingleMemAlloc, so libtiff refuses any single allocation above
// 256 MiB (268435456 bytes) while reading directories or strips.
constexpr tmsize_t kMaxLibtiffAlloc = 256 * 1024 * 1024;
// Place of alpha in a pixel of libtiff's RGBA raster (TIFFGetA: the high
// byte of a 32-bit value; the bytes read R, G, B, A on a little-endian
// machine).
constexpr size_t kAlphaByte = 3;

// libtiff's messages are not shown: the result of each call decides.
int tiff_message_ignore(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The handle is stored in the reader state only between a successful TIFFOpenExt and finish, which
// clears it after TIFFClose.
TIFF* tiff_of(PdfImage* img) { return static_cast<TIFF*>(img->reader.tiff); }

// Mirrors the bit order of a byte by swapping nibbles, then bit pairs, then single bits: 0x01
// becomes 0x10, then 0x40, then 0x80. Used on raw strips stored with the LSB2MSB fill order.
unsigned char reverse_bits(unsigned char b) {
  b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

// With one strip the strip index is reset here; with several, it keeps the value the strip loop in
// tiff_image_read set just before each image_write_xobject. The decode path gets one output row of
// width times components bytes (at least 1 byte is requested, so a zero size cannot fail the
// allocation); the passthrough path starts with no buffer and fill grows it.
void tiff_source_init(PdfDoc* doc, ImageSource* src) {
  PdfImage* img = src->image;
  if (img->strips == 1) img->reader.current_strip = 0;
  img->reader.row = 0;
  src->buffer = nullptr;
  src->buffer_size = 0;
  if (!img->passthrough) {
    size_t n = static_cast<size_t>(img->width) * static_cast<size_t>(img->components);
    src->buffer = static_cast<unsigned char*>(doc_alloc(doc, n ? n : 1));
    src->buffer_size = src->buffer ? n : 0;
  }
}

// Marks the image as failed, which stops the strip loop in tiff_image_read, and moves the strip
// index to the end so that any further fill returns 0. The 0 it returns tells the caller there is
// no more data.
int tiff_source_read_error(PdfDoc* doc, ImageSource* src) {
  error_report(doc, PDF_ERR_IO, "%s", src->image->name ? src->image->name : "");
  src->image->source_failed = 1;
  src->image->reader.current_strip = src->image->reader.strip_count;
  return 0;
}

// In passthrough the whole raw strip is delivered in a single call and the next call ends the
// data; when decoding, each call hands over one row of the raster.
int tiff_source_fill(PdfDoc* doc, ImageSource* src) {
  PdfImage* img = src->image;
  ImageReaderState& st = img->reader;
  TIFF* tif = tiff_of(img);
  if (img->passthrough) {
    if (st.current_strip >= st.strip_count) return 0;
    uint64_t* counts = nullptr;
    uint64_t* offsets = nullptr;
    // The count and offset arrays belong to libtiff and are only read here.
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts ||
        !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) || !offsets)
      return tiff_source_read_error(doc, src);
    uint64_t size = counts[st.current_strip];
    uint64_t offset = offsets[st.current_strip];
    // The strip must lie inside the file (this also bounds the allocation).
    if (size == 0 || offset > st.file_size || size > st.file_size - offset) return tiff_source_read_error(doc, src);
    // The buffer only grows; terminate frees it after each XObject, so each strip's first fill
    // allocates it again.
    if (src->buffer_size < size) {
      auto* grown = static_cast<unsigned char*>(doc_realloc(doc, src->buffer, static_cast<size_t>(size)));
      if (!grown) return tiff_source_read_error(doc, src);
      src->buffer = grown;
      src->buffer_size = static_cast<size_t>(size);
    }
    // Fewer bytes than the byte count may come back; only the bytes actually read are passed on.
    tmsize_t got = TIFFReadRawStrip(tif, st.current_strip, src->buffer, static_cast<tmsize_t>(size));
    if (got <= 0) return tiff_source_read_error(doc, src);
    if (st.reverse_bits)
      for (tmsize_t i = 0; i < got; ++i) src->buffer[i] = reverse_bits(src->buffer[i]);
    src->next = src->buffer;
    src->available = static_cast<size_t>(got);
    // Each XObject receives exactly its own strip.
    st.current_strip = st.strip_count;
    return 1;
  }

  // The decode path ends once every row has been handed out, or when init could not allocate the
  // row buffer.
  uint32_t height = static_cast<uint32_t>(img->height);
  if (st.row >= height || !st.raster || !src->buffer) return 0;
  uint32_t width = static_cast<uint32_t>(img->width);
  // CMYK rows are passed straight out of the raster without a copy; tiff_image_read has checked
  // that a row is exactly width times 4 bytes.
  if (img->color == COLOR_DEVICE_CMYK) {
    src->next = st.raster + static_cast<size_t>(st.row) * st.row_size;
    src->available = static_cast<size_t>(width) * 4;
  } else {
    // RGBA raster in stored row order. Colour premultiplied by alpha is
    // brought back to its own value: the soft mask applies the alpha.
    const unsigned char* in = st.raster + static_cast<size_t>(st.row) * width * 4;
    // Each raster pixel is 4 bytes, and only the first components bytes are kept: R for grey, R, G
    // and B for colour.
    unsigned char* out = src->buffer;
    int comps = img->components;
    // Colour is unpremultiplied only when a soft mask has been attached (alpha.fill set) and
    // libtiff premultiplied the raster.
    const bool unpremultiply = st.premultiplied != 0 && img->alpha.fill != nullptr;
    for (uint32_t x = 0; x < width; ++x, in += 4)
      for (int c = 0; c < comps; ++c) *out++ = unpremultiply ? alpha_unpremultiply(in[c], in[3]) : in[c];
    src->next = src->buffer;
    src->available = static_cast<size_t>(width) * static_cast<size_t>(comps);
  }
  st.row++;
  return 1;
}

// Clearing the pointer and size lets the next init start with an empty buffer.
void tiff_source_terminate(PdfDoc* doc, ImageSource* src) {
  if (src->buffer) doc_free(doc, src->buffer);
  src->buffer = nullptr;
  src->buffer_size = 0;
}

// Passthrough copies compressed strips unchanged, decode goes through libtiff's RGBA or scanline
// reading, and refuse rejects the file.
enum class Path { kPassthrough, kDecode, kRefuse };

}  // namespace

// Returns the image number on success and -1 on any failure.
int tiff_image_read(PdfDoc* doc, int image, const char* filename, const char* option, int number) {
  PdfImage* img = image_slot_any(doc, image);
  ImageReaderState& st = img->reader;

  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return -1;
  // Errors and warnings are swallowed; the options are freed right after the open, because
  // TIFFOpenExt no longer needs them.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_message_ignore, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_message_ignore, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxLibtiffAlloc);
  TIFF* tif = TIFFOpenExt(filename, "rm", opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) return -1;
  st.tiff = tif;
  unsigned char* palette = nullptr;
  // Every return after a successful open goes through finish, on success as well: the XObjects are
  // already written by then, so the palette, the raster and the TIFF handle are released in every
  // case.
  auto finish = [&](int result) {
    if (palette) doc_free(doc, palette);
    img->palette = nullptr;
    if (st.raster) doc_free(doc, st.raster);
    st.raster = nullptr;
    TIFFClose(tif);
    st.tiff = nullptr;
    return result;
  };
  auto fail = [&]() { return finish(-1); };

  // Page numbers count from 1, and directories from 0.
  if (option && strcmp(option, "page") == 0) {
    if (number < 1 || !TIFFSetDirectory(tif, static_cast<tdir_t>(number - 1))) return fail();
  }

  uint16_t photometric = 0;
  bool has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
  // These photometric kinds are refused outright; a file without the tag goes on with photometric
  // 0.
  if (has_photometric &&
      (photometric == PHOTOMETRIC_MASK || photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_CIELAB))
    return fail();

  uint32_t width = 0, height = 0;
  uint16_t compression = COMPRESSION_NONE, bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG;
  uint16_t extra_count = 0;
  uint16_t* extra_types = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // Only the listed depths go further; 16-bit data is never copied as is, because every
  // passthrough case needs 8 bits or fewer (or is fax).
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return fail();
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  img->orientation = orientation_normalise(orientation);
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) return fail();

  img->width = static_cast<float>(width);
  img->height = static_cast<float>(height);
  img->bits = bits;
  img->components = samples;
  // Starts as a single strip, so that init resets the strip index; the passthrough path overrides
  // this later.
  img->strips = 1;

  // A centimetre value is turned into inches by 2.54, so 118.11 per centimetre gives about 300
  // dpi. Values with no unit are stored negated, which tells them apart from inch values.
  float xres = 0, yres = 0;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && xres > 0 &&
      yres > 0) {
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_INCH) {
      img->resx = xres;
      img->resy = yres;
    } else if (unit == RESUNIT_CENTIMETER) {
      img->resx = xres * 2.54f;
      img->resy = yres * 2.54f;
    } else if (unit == RESUNIT_NONE) {
      img->resx = -xres;
      img->resy = -yres;
    }
  }

  // Passthrough or decoding, by the compression.
  bool tiled = TIFFIsTiled(tif) != 0;
  // A single sample counts as chunky even when the planar configuration says separate.
  bool chunky = planar != PLANARCONFIG_SEPARATE || samples == 1;
  bool no_extra = extra_count == 0;
  bool min_is_black = has_photometric && photometric == PHOTOMETRIC_MINISBLACK;
  bool min_is_white = has_photometric && photometric == PHOTOMETRIC_MINISWHITE;
  uint16_t predictor = 1;
  bool has_predictor = TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor) == 1;
  Path path = Path::kDecode;
  char* parms = img->decode_parms;
  const size_t parms_size = sizeof img->decode_parms;
  parms[0] = 0;
  // Appends /BlackIs1 true for MinIsBlack fax data, bounded by the space left in decode_parms.
  auto black_is_1 = [&]() {
    if (min_is_black) strncat(parms, "/BlackIs1 true", parms_size - strlen(parms) - 1);
  };
  switch (compression) {
    case COMPRESSION_NONE:
      break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      // Tiled or multi-sample fax data falls back to decoding.
      if (tiled || samples != 1) break;
      path = Path::kPassthrough;
      img->filter = FILTER_CCITT_FAX;
      img->bits = 1;
      if (compression == COMPRESSION_CCITTFAX4) {
        // Group 4 gets K -1 and two-dimensional Group 3 gets K 1; one-dimensional Group 3 keeps
        // empty parameters. RLE is byte-aligned and has no end-of-block code.
        strcpy(parms, "/K -1");
      } else if (compression == COMPRESSION_CCITTFAX3) {
        uint32_t g3 = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &g3);
        if (g3 & GROUP3OPT_2DENCODING) strcpy(parms, "/K 1");
      } else {
        strcpy(parms, "/EndOfBlock false/EncodedByteAlign true");
      }
      black_is_1();
      break;
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      // Any predictor other than none (1) or horizontal (2) refuses the file, on the decode path
      // too.
      if (has_predictor && predictor != 1 && predictor != 2) return fail();
      // Alpha, tiles and separate planes are decoded.
      if (!(chunky && no_extra && !tiled) || bits > 8) break;
      path = Path::kPassthrough;
      img->filter = compression == COMPRESSION_LZW ? FILTER_LZW : FILTER_FLATE;
      img->predictor = has_predictor ? predictor : 1;
      // XOR toggles whatever inversion is already set, so MinIsWhite samples come out with the
      // opposite sense.
      if (min_is_white) img->invert ^= 1;
      break;
    case COMPRESSION_PACKBITS:
      if (chunky && no_extra && !tiled && bits <= 8) {
        path = Path::kPassthrough;
        img->filter = FILTER_RUN_LENGTH;
        if (min_is_white) img->invert ^= 1;
      }
      break;
    case COMPRESSION_JPEG:
      path = Path::kRefuse;
      break;
    default:
      break;
  }
  if (path == Path::kRefuse) return fail();
  // Four samples that are not CMYK are decoded to RGB, the fourth dropped.
  if (samples == 4 && photometric != PHOTOMETRIC_SEPARATED && path == Path::kPassthrough) {
    path = Path::kDecode;
    img->filter = FILTER_NONE;
    img->invert = 0;
    img->predictor = 1;
    parms[0] = 0;
  }
  img->passthrough = path == Path::kPassthrough;

  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  bool has_colormap = TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) == 1;
  // For example, 2 samples with 1 extra gives 1 colour sample and therefore grey; 4 samples with 1
  // extra gives 3 and therefore RGB; any colour map gives RGB.
  if (!img->passthrough && photometric != PHOTOMETRIC_SEPARATED) {
    // Decoded to RGBA: grey stays grey, the rest becomes RGB; alpha goes to
    // a soft mask.
    const int colour = samples > extra_count ? samples - extra_count : samples;
    img->components = colour >= 3 || has_colormap || photometric == PHOTOMETRIC_RGB ? 3 : 1;
  }

  if (!image_option_apply(doc, image, option, number,
                          OPTION_PAGE | OPTION_MASK | OPTION_MASKED | OPTION_INVERT | OPTION_COLORIZE, filename, 0))
    return fail();
  // A mask must stay one bit deep, so it cannot be decoded to 8 bits.
  if (img->color == COLOR_IMAGE_MASK && !img->passthrough) {
    error_report(doc, PDF_ERR_ARGUMENT, "%s", option);
    return fail();
  }

  // Any other component count, such as 2 samples passed through, refuses the file.
  if (img->components == 1) {
    if (img->color != COLOR_IMAGE_MASK) img->color = COLOR_DEVICE_GRAY;
  } else if (img->components == 3) {
    img->color = COLOR_DEVICE_RGB;
  } else if (img->components == 4 && photometric == PHOTOMETRIC_SEPARATED) {
    uint16_t inkset = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    // Only CMYK ink sets of at least 8 bits are accepted.
    if (inkset != INKSET_CMYK || bits < 8) return fail();
    img->color = COLOR_DEVICE_CMYK;
  } else {
    return fail();
  }

  img->name = doc_strdup(doc, filename);
  // image_write_xobject pulls the image data through these three callbacks: init, then fill until
  // it returns 0, then terminate.
  img->source.init = tiff_source_init;
  img->source.fill = tiff_source_fill;
  img->source.terminate = tiff_source_terminate;
  img->source.image = img;

  if (img->passthrough) {
    // The file size bounds every strip read.
    struct stat info {};
    // A missing or empty file size refuses the image, since every strip check depends on it.
    if (fstat(TIFFFileno(tif), &info) != 0 || info.st_size <= 0) return fail();
    st.file_size = static_cast<uint64_t>(info.st_size);
    uint16_t fill_order = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill_order);
    st.reverse_bits = fill_order == FILLORDER_LSB2MSB;

    if (photometric == PHOTOMETRIC_PALETTE && img->components == 1) {
      if (!has_colormap || !red || !green || !blue) return fail();
      // One entry per possible sample value, for example 16 for 4-bit samples.
      int size = 1 << bits;
      palette = static_cast<unsigned char*>(doc_alloc(doc, static_cast<size_t>(size) * 3));
      if (!palette) return fail();
      // If any entry is 256 or more, all entries are scaled from 16 bits (65535 becomes 255, 32768
      // becomes 127); otherwise each entry is taken as an 8-bit value.
      bool sixteen = false;
      for (int i = 0; i < size; ++i)
        if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) sixteen = true;
      for (int i = 0; i < size; ++i) {
        const uint16_t v[3] = {red[i], green[i], blue[i]};
        for (int c = 0; c < 3; ++c)
          palette[3 * i + c] = static_cast<unsigned char>(sixteen ? v[c] * 255u / 65535u : v[c] & 0xFF);
      }
      img->color = COLOR_INDEXED;
      img->palette = palette;
      img->palette_size = size;
    }

    uint32_t strip_count = TIFFNumberOfStrips(tif);
    // More strips than rows can never be needed, so the count is clamped to the height.
    if (strip_count > height) strip_count = height;
    uint32_t rows_per_strip = height;
    // A missing, unlimited, zero or oversized rows-per-strip value means the whole image is one
    // strip.
    if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) || rows_per_strip == 0xFFFFFFFFu ||
        rows_per_strip == 0 || rows_per_strip > height)
      rows_per_strip = height;
    // Every strip the rows need must be in the file.
    uint32_t needed = (height + rows_per_strip - 1) / rows_per_strip;
    if (strip_count == 0 || needed > strip_count) return fail();
    // Strips share no bytes in a real file: more strip bytes than file bytes
    // means a hostile directory (a tiny file could ask for a million strips).
    uint64_t* counts = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) return fail();
    uint64_t total = 0;
    // The sum is checked after each addition, and each count is at most the file size, so the
    // 64-bit total cannot overflow.
    for (uint32_t k = 0; k < needed; ++k) {
      if (counts[k] > st.file_size) return fail();
      total += counts[k];
      if (total > st.file_size) return fail();
    }
    st.strip_count = strip_count;
    img->strips = static_cast<int>(needed);
    img->rows_per_strip = static_cast<int>(rows_per_strip);
    // A mask can be tied to only one XObject, so a masked image must have a single strip.
    if (img->mask != -1 && img->strips != 1) {
      error_report(doc, PDF_ERR_ARGUMENT, "%d %s", img->mask, filename);
      return fail();
    }

    uint32_t written = 0;
    int last = -1;
    // Writes one XObject per strip with its own height: 100 rows at 30 per strip gives heights of
    // 30, 30, 30 and 10. Only the first call passes 1.
    for (uint32_t k = 0; written < height; ++k) {
      uint32_t rows = rows_per_strip;
      if (rows > height - written) rows = height - written;
      img->height = static_cast<float>(rows);
      st.current_strip = k;
      image_write_xobject(doc, image, k == 0 ? 1 : 0);
      last = img->first_xobject;
      written += rows;
      if (img->source_failed) break;
    }
    img->height = static_cast<float>(height);
    // Points back to the first strip's XObject, counting on the strips being numbered
    // consecutively: if the last is 12 and there are 4 strips, the first is 9.
    img->first_xobject = last + 1 - img->strips;
    if (img->source_failed) return fail();
  } else {
    img->bits = 8;
    if (img->color == COLOR_DEVICE_CMYK) {
      // Only 8-bit contiguous CMYK passes, where a scanline is width times 4 bytes.
      tmsize_t line = TIFFScanlineSize(tif);
      if (planar == PLANARCONFIG_SEPARATE || line != static_cast<tmsize_t>(width) * 4) return fail();
      st.row_size = static_cast<size_t>(line);
      // Checked by division so that row_size times height cannot overflow and stays within
      // kMaxDecoded.
      if (st.row_size > kMaxDecoded / height) return fail();
      st.raster_size = st.row_size * height;
      st.raster = static_cast<unsigned char*>(doc_alloc(doc, st.raster_size));
      if (!st.raster) return fail();
      for (uint32_t r = 0; r < height; ++r)
        if (TIFFReadScanline(tif, st.raster + static_cast<size_t>(r) * st.row_size, r, 0) < 0) return fail();
    } else {
      if (static_cast<size_t>(width) * 4 > kMaxDecoded / height) return fail();
      st.row_size = static_cast<size_t>(width) * 4;
      st.raster_size = st.row_size * height;
      st.raster = static_cast<unsigned char*>(doc_alloc(doc, st.raster_size));
      if (!st.raster) return fail();
      // The rows are kept in stored order (the file's own orientation is
      // asked for); the placement turns them upright.
      char message[1024];
      TIFFRGBAImage rgba;
      if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba, tif, 1, message)) return fail();
      // Asking for the file's own orientation keeps the rows in stored order; the recorded
      // orientation turns them upright later.
      rgba.req_orientation = rgba.orientation;
      const bool got = TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(st.raster), width, height) != 0;
      // libtiff hands associated alpha on as it is and premultiplies
      // unassociated alpha, except for 8-bit grey.
      const bool grey_straight = rgba.alpha == EXTRASAMPLE_UNASSALPHA && img->components == 1 && bits == 8;
      st.premultiplied = rgba.alpha != 0 && !grey_straight;
      const bool alpha = rgba.alpha != 0;
      TIFFRGBAImageEnd(&rgba);
      if (!got) return fail();
      // libtiff's raster holds R, G, B, A in the bytes of each 32-bit
      // pixel from the low end.
      if (alpha) image_alpha_attach(img, 4, kAlphaByte);
    }
    // The decoded image is written as one XObject, always as the first.
    image_write_xobject(doc, image, 1);
    if (img->source_failed) return fail();
  }

  // Only a fully written image is marked in use; finish still frees the reader's resources before
  // the image number is returned.
  img->in_use = 1;
  return finish(image);
}

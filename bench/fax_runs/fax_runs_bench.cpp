// Counts the black pixels of the first page of each TIFF named on the
// command line, many times over, with the run decoder and with libtiff's
// scanline decoding, and prints the time per page of each.
//
//     fax_runs_bench page.tif...
#include "engine/input/fax_runs.h"

#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Averages the elapsed time over the repeats, in milliseconds: for example 400 ms for 200 repeats
// gives 2 ms per page.
double ms_since(Clock::time_point start, int repeats) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / repeats;
}

}  // namespace

int main(int argc, char** argv) {
  // A null handler silences libtiff's warnings, so the timed loops print nothing.
  TIFFSetWarningHandler(nullptr);
  for (int a = 1; a < argc; ++a) {
    TIFF* tif = TIFFOpen(argv[a], "r");
    if (!tif) continue;
    uint32_t width = 0, length = 0, per_strip = 0;
    uint16_t compression = 0, fill = FILLORDER_MSB2LSB;
    uint32_t options = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &per_strip);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    FaxRunsSpec spec;
    spec.width = width;
    spec.lsb_first = fill == FILLORDER_LSB2MSB;
    if (compression == COMPRESSION_CCITTFAX3) {
      spec.coding = FaxCoding::kGroup3;
      TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
      spec.two_dimensional = (options & GROUP3OPT_2DENCODING) != 0;
    } else if (compression != COMPRESSION_CCITTFAX4) {
      fprintf(stderr, "%s: not Group 3 or 4\n", argv[a]);
      TIFFClose(tif);
      continue;
    }
    // Clamping keeps the row count of a single-strip page equal to the image length when the
    // stored or default rows-per-strip value is larger.
    if (per_strip > length) per_strip = length;
    std::vector<std::vector<uint8_t>> strips;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
      // The strips are read raw (still compressed) once, before timing, so the timed loop measures
      // only decoding and not file reading.
      std::vector<uint8_t> strip(static_cast<size_t>(TIFFRawStripSize(tif, s)));
      TIFFReadRawStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
      strips.push_back(strip);
    }

    const int repeats = 200;
    FaxRunsDecoder decoder;
    uint64_t black = 0;
    bool ok = true;
    Clock::time_point start = Clock::now();
    for (int r = 0; r < repeats; ++r) {
      // Reset on each repeat, so the printed count is that of one page, not of all repeats.
      black = 0;
      for (size_t s = 0; s < strips.size(); ++s) {
        // The last strip may be short: with length 2200 and 1000 rows per strip, strips 0 and 1
        // get 1000 rows and strip 2 gets 2200 - 2000 = 200.
        uint32_t rows = std::min(per_strip, length - static_cast<uint32_t>(s) * per_strip);
        uint64_t part = 0;
        // The call comes before "&& ok", so every strip is decoded even after a refusal; once
        // false, ok stays false for the rest of the run.
        ok = fax_runs_black(&decoder, spec, strips[s].data(), strips[s].size(), rows, &part) && ok;
        black += part;
      }
    }
    double runs_ms = ms_since(start, repeats);

    // Fewer repeats here; dividing by each loop's own count keeps both times per page.
    const int libtiff_repeats = 10;
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
    uint64_t ones = 0;
    start = Clock::now();
    for (int r = 0; r < libtiff_repeats; ++r) {
      ones = 0;
      for (uint32_t y = 0; y < length; ++y) {
        // Each repeat starts again at row 0. The loop stops at the first read error, leaving the
        // count short.
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
        for (uint8_t b : row) ones += static_cast<uint64_t>(__builtin_popcount(b));
      }
    }
    double libtiff_ms = ms_since(start, libtiff_repeats);
    printf("%s: %ux%u, %zu strip(s): runs %.3f ms/page (%s, %llu black), libtiff scanlines %.3f ms/page (%llu ones)\n",
           argv[a], width, length, strips.size(), runs_ms, ok ? "ok" : "refused",
           static_cast<unsigned long long>(black), libtiff_ms, static_cast<unsigned long long>(ones));
    TIFFClose(tif);
  }
  return 0;
}

// Speed and peak memory of vorlent on multi-page and many-file TIFF inputs,
// against tiff2pdf and img2pdf on the same inputs, in one run (not a test).
//
//   multipage_bench [vorlent]
//
// Writes its inputs into a temporary directory, runs every program three
// times and keeps the best time; peak memory is the child's maximum resident
// set size (which includes this program's own peak, about 1 MiB).
#include <tiffio.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
// The environment passed on to each spawned program by posix_spawnp.
extern char** environ;

namespace {

uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// A page that looks like typed text: lines of word-sized dark blocks with
// ragged edges on a light ground. ink(x, y) is true where the page is dark.
bool text_ink(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t seed) {
  // All four bounds are checked before x - margin is taken, so that subtraction never wraps. For
  // width 1728 the margin is 144 pixels.
  uint32_t margin = width / 12;
  if (x < margin || x >= width - margin || y < height / 14 || y >= height - height / 14) return false;
  // For width 1728 a text line is 1728 / 60 + 8 = 36 rows; rows 24 to 35 of each line are the
  // blank gap between lines.
  uint32_t line_height = width / 60 + 8;
  uint32_t line = y / line_height;
  uint32_t in_line = y % line_height;
  if (in_line >= line_height * 2 / 3) return false;
  // Words of varying length separated by gaps.
  uint32_t pos = x - margin;
  // Words sit on a grid of width / 16 columns (108 for width 1728). The word's dark length is 40
  // to 89 percent of that (43 to 96 pixels), fixed by line, word and seed.
  uint32_t word = pos / (width / 16);
  uint32_t in_word = pos % (width / 16);
  uint32_t length = (width / 16) * (40 + mix(line * 131 + word * 7 + seed) % 50) / 100;
  if (in_word >= length) return false;
  // Letters: thin strokes with gaps.
  uint32_t letter = in_word % (line_height / 2 + 2);
  if (letter < 2) return false;
  // About 55 of every 100 three-by-three pixel cells are dark, and the choice depends on seed.
  return (mix(x / 3 + y / 3 * 977 + seed) % 100) < 55;
}

// The rows of a text page, packed one bit per pixel; made once per seed.
std::vector<std::pair<std::array<uint32_t, 3>, std::vector<uint8_t>>> g_text_cache;

// The search is linear over the cached pages. The returned reference points into g_text_cache, so
// a later call that adds an entry may move it; write_bilevel uses it before calling again.
const std::vector<uint8_t>& text_rows(uint32_t width, uint32_t height, uint32_t seed) {
  auto& cache = g_text_cache;
  for (const auto& [key, rows] : cache)
    if (key == std::array<uint32_t, 3>{width, height, seed}) return rows;
  const uint32_t stride = (width + 7) / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * height, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (text_ink(x, y, width, height, seed)) rows[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  cache.emplace_back(std::array<uint32_t, 3>{width, height, seed}, std::move(rows));
  return cache.back().second;
}

bool write_bilevel(TIFF* tif, uint32_t width, uint32_t height, float dpi_x, float dpi_y, uint16_t compression,
                   uint32_t seed) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // With min-is-white, a set bit is black, so the ink bits from text_rows show dark.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi_x);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi_y);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // The whole page is one strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  const std::vector<uint8_t>& rows = text_rows(width, height, seed);
  const uint32_t stride = (width + 7) / 8;
  std::vector<uint8_t> row(stride);
  for (uint32_t y = 0; y < height; ++y) {
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(y) * stride, stride, row.begin());
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return false;
  }
  // Writing the directory ends this page, so the next call on the same handle adds a new page to
  // the same file.
  return TIFFWriteDirectory(tif) != 0;
}

// A scanned grey page: a soft gradient with text and a little noise, LZW
// with the strips libtiff chooses by default.
bool write_grey(const std::string& path, uint32_t width, uint32_t height, uint32_t seed) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // Passing 0 lets libtiff choose the rows per strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<uint8_t> row(width);
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The gradient falls from 235 at the top left to about 216 at the bottom right, because (x +
      // y) * 20 / (width + height) stays below 20. Ink is 40 and the noise adds -2 to +2, so every
      // value fits in a byte.
      int v = 235 - static_cast<int>((x + y) * 20 / (width + height));
      if (text_ink(x, y, width, height, seed)) v = 40;
      v += static_cast<int>(mix(x + y * width + seed) % 5) - 2;
      row[x] = static_cast<uint8_t>(v);
    }
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  ok = ok && TIFFWriteDirectory(tif);
  TIFFClose(tif);
  return ok;
}

// peak_kib holds ru_maxrss, which Linux reports in KiB; it is the largest value over the
// successful rounds.
struct Run {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
};

// Runs argv (no shell), output to /dev/null; best time of three.
Run measure(const std::vector<std::string>& args, int rounds = 3) {
  Run best;
  for (int round = 0; round < rounds; ++round) {
    // The copy gives non-const char pointers, which posix_spawnp's argv needs; it lives until the
    // child has been waited for.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error of the child go to /dev/null, so the programs' messages do not mix
    // with the report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawnp searches PATH, so peers such as tiff2pdf are found by name. A program that
    // cannot be started returns the result so far, which is not ok on the first round.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return best;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    // wait4 gives the finished child's resource usage, including its peak resident size.
    wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A failed or crashed round ends the measurement; rounds that succeeded before it still count.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return best;
    // The first successful round sets the time, and later rounds keep it only if they are faster.
    if (!best.ok || seconds < best.seconds) best.seconds = seconds;
    best.peak_kib = std::max(best.peak_kib, usage.ru_maxrss);
    best.ok = true;
  }
  return best;
}

void report(const char* what, int pages, const Run& ours, const Run& peer, const char* peer_name, double target) {
  if (!ours.ok) {
    std::printf("%-34s vorlent FAILED\n", what);
    return;
  }
  // For example, 100 pages in 2 s is 50 pages/s. The ratio is vorlent's rate over the peer's, so a
  // target of 0.5 accepts vorlent being half as fast.
  double our_rate = pages / ours.seconds;
  std::printf("%-34s vorlent %7.1f pages/s (%6.3f s, peak %6ld KiB)", what, our_rate, ours.seconds, ours.peak_kib);
  if (peer.ok) {
    double peer_rate = pages / peer.seconds;
    double ratio = our_rate / peer_rate;
    std::printf("  %s %7.1f pages/s  ratio %.2f (target >= %.2f: %s)", peer_name, peer_rate, ratio, target,
                ratio >= target ? "met" : "NOT met");
  } else {
    std::printf("  %s not available", peer_name);
  }
  std::printf("\n");
}

bool inputs_write(const fs::path& dir) {
  auto fax_file = [&](const std::string& name, int pages) {
    TIFF* tif = TIFFOpen((dir / name).c_str(), "w");
    bool ok = tif != nullptr;
    // Every page goes into one file through the same handle. Seeds cycle through 0 to 6, so
    // text_rows draws only seven distinct pages.
    for (int i = 0; ok && i < pages; ++i) ok = write_bilevel(tif, 1728, 2200, 204, 196, COMPRESSION_CCITTFAX3, i % 7);
    if (tif) TIFFClose(tif);
    return ok;
  };
  // Short-circuit: the 1000-page file is written only when the 100-page one succeeded.
  bool ok = fax_file("fax100.tif", 100) && fax_file("fax1000.tif", 1000);
  fs::create_directory(dir / "g4");
  for (int i = 0; ok && i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page%03d.tif", i);
    TIFF* tif = TIFFOpen((dir / "g4" / name).c_str(), "w");
    // A failed open makes ok false and stops the loop.
    ok = tif && write_bilevel(tif, 2480, 3508, 300, 300, COMPRESSION_CCITTFAX4, i % 5);
    if (tif) TIFFClose(tif);
  }
  fs::create_directory(dir / "grey");
  for (int i = 0; ok && i < 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "grey%02d.tif", i);
    ok = write_grey((dir / "grey" / name).string(), 1700, 2200, static_cast<uint32_t>(i));
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // VORLENT_PATH must be defined when this file is built; an argument overrides it.
  std::string vorlent = argc > 1 ? argv[1] : VORLENT_PATH;
  char templ[] = "/tmp/multipage_bench_XXXXXX";
  // mkdtemp replaces the XXXXXX in templ in place, so templ then names the created directory.
  if (!mkdtemp(templ)) return 2;
  fs::path dir = templ;
  TIFFSetWarningHandler(nullptr);

  std::printf("writing inputs in %s ...\n", templ);
  // Flushed before fork so the child does not inherit the unwritten text and print it a second
  // time.
  std::fflush(stdout);
  // The inputs are written by a child process: a child started later counts
  // this process's peak memory as its own, so this one stays small.
  pid_t writer = fork();
  // _exit ends the child without running exit handlers or flushing the stdio buffers it shares a
  // copy of.
  if (writer == 0) _exit(inputs_write(dir) ? 0 : 1);
  int writer_status = 0;
  if (writer < 0 || waitpid(writer, &writer_status, 0) != writer || !WIFEXITED(writer_status) ||
      WEXITSTATUS(writer_status) != 0) {
    std::fprintf(stderr, "could not write the inputs\n");
    fs::remove_all(dir);
    return 2;
  }
  auto files = [&](const char* sub) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / sub)) names.push_back(e.path().string());
    // Sorted so that img2pdf receives the pages in name order, page000 to page099.
    std::sort(names.begin(), names.end());
    return names;
  };
  // head is taken by value, so the brace-list argument is extended and returned without a separate
  // copy.
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Every run writes the same output file, overwriting the previous one.
  std::string out = (dir / "out.pdf").string();

  Run fax_ours = measure({vorlent, "-o", out, (dir / "fax100.tif").string()});
  Run fax_peer = measure({"tiff2pdf", "-o", out, (dir / "fax100.tif").string()});
  report("100-page Group 3 fax", 100, fax_ours, fax_peer, "tiff2pdf", 1.0);

  Run g4_ours = measure({vorlent, "-o", out, (dir / "g4").string()});
  Run g4_peer = measure(with({"img2pdf", "-o", out}, files("g4")));
  report("100 single-page Group 4 files", 100, g4_ours, g4_peer, "img2pdf", 0.5);

  Run grey_ours = measure({vorlent, "-o", out, (dir / "grey").string()});
  // Only this peer is run once.
  Run grey_peer = measure(with({"img2pdf", "-o", out}, files("grey")), 1);  // slow: one round
  report("20 grey LZW pages", 20, grey_ours, grey_peer, "img2pdf", 5.0);

  // The 1000-page file is run once and used only for its peak memory.
  Run big = measure({vorlent, "-o", out, (dir / "fax1000.tif").string()}, 1);
  // Growth compares the two peaks: 20000 KiB for 100 pages and 22000 KiB for 1000 pages gives
  // 10.0%. A zero first peak (a failed run) prints 0 rather than dividing by it.
  std::printf("peak memory: 100 pages %ld KiB, 1000 pages %ld KiB (limit 65536 KiB: %s; growth %.1f%%)\n",
              fax_ours.peak_kib, big.peak_kib, std::max(fax_ours.peak_kib, big.peak_kib) <= 65536 ? "met" : "NOT met",
              fax_ours.peak_kib ? (big.peak_kib - fax_ours.peak_kib) * 100.0 / fax_ours.peak_kib : 0.0);
  fs::remove_all(dir);
  return 0;
}

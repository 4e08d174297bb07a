// Writes a document of N pages, each with a few hundred bytes of drawing
// operators and (unless --no-bookmarks) a bookmark, and prints the peak
// resident memory. Memory that
// grows with the page count is limited to the per-page bookkeeping (object
// offsets, page numbers, page-tree leaves, bookmarks).
//
//   writer_memory PAGES OUTPUT.pdf [--no-bookmarks]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/pdfwriter.h"

namespace {

// Some path drawing: a frame, a grid of rectangles and a few lines.
void page_draw(PdfDoc* doc, long page) {
  gstate_save(doc);
  coords_scale(doc, 0.75f, 0.75f);
  out_printf(doc, "0.%ld g\n10 10 580 770 re S\n", page % 10);
  for (int i = 0; i < 8; ++i)
    out_printf(doc, "%d %d %f %f re f\n", 40 + i * 60, 60 + i * 70, 25.5 + (page % 7), 12.25 + i);
  for (int i = 0; i < 4; ++i) out_printf(doc, "%d 100 m %d 700 l S\n", 100 + i * 100, 150 + i * 100);
  gstate_restore(doc);
}

}  // namespace

int main(int argc, char** argv) {
  bool bookmarks = true;
  if (argc == 4 && std::string(argv[3]) == "--no-bookmarks") {
    bookmarks = false;
  } else if (argc != 3) {
    std::fprintf(stderr, "usage: writer_memory PAGES OUTPUT.pdf [--no-bookmarks]\n");
    return 2;
  }
  long pages = std::strtol(argv[1], nullptr, 10);
  if (pages < 1) {
    std::fprintf(stderr, "writer_memory: PAGES must be at least 1\n");
    return 2;
  }

  PdfDoc* doc = doc_create();
  if (!doc || doc_open_file(doc, argv[2]) != 1) {
    std::fprintf(stderr, "writer_memory: cannot open %s\n", argv[2]);
    return 1;
  }
  info_set(doc, "Title", "Memory benchmark");
  info_set(doc, "Producer", "writer_memory");
  for (long page = 1; page <= pages; ++page) {
    page_begin(doc, 612, 792);
    page_draw(doc, page);
    if (bookmarks) bookmark_add(doc, ("Page " + std::to_string(page)).c_str(), 0, 0);
    page_end(doc);
  }
  doc_close(doc);
  int failed = doc_failed(doc);
  doc_delete(doc);
  if (failed) {
    std::fprintf(stderr, "writer_memory: cannot write %s\n", argv[2]);
    return 1;
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("pages %ld peak_rss_kb %ld\n", pages, usage.ru_maxrss);
  return 0;
}

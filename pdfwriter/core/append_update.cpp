// The incremental update written at doc_close in append mode: the
// information dictionary, pending fonts, the page tree of the new pages
// under the old root, a new version of the old root, a cross-reference
// section for these objects only and a trailer that points back to the
// previous one. Nothing before the old end of the file is touched.
#include <cstring>
#include <utility>

#include "pdfwriter/core/append.h"

namespace {

// The old root with its "/Count" raised by the new pages and the new subtree
// added to its "/Kids": first in front mode, last otherwise. An indirect kids
// array becomes a direct one holding the same references.
void root_write(PdfDoc* doc, const PdfAppend* app, long subtree) {
  const char* text = app->root_text;
  struct Edit {
    size_t start;
    size_t end;
    bool count;
  } edits[2] = {{app->count_start, app->count_end, true}, {app->kids_start, app->kids_end, false}};
  if (edits[1].start < edits[0].start) std::swap(edits[0], edits[1]);

  size_t at = 0;
  for (const Edit& edit : edits) {
    out_write(doc, text + at, edit.start - at);
    if (edit.count) {
      out_printf(doc, "%ld", app->old_page_count + doc->page_count);
    } else if (app->mode == 0) {
      out_printf(doc, "[%ld 0 R ", subtree);
      out_write(doc, app->kids_body, app->kids_body_length);
      out_putc(doc, ']');
    } else {
      out_putc(doc, '[');
      out_write(doc, app->kids_body, app->kids_body_length);
      out_printf(doc, " %ld 0 R]", subtree);
    }
    at = edit.end;
  }
  out_write(doc, text + at, app->root_length - at);
  out_putc(doc, '\n');
}

// A new version of the catalog that declares `version`.
void catalog_write_version(PdfDoc* doc, const PdfAppend* app, int version) {
  const char* text = app->catalog_text;
  out_write(doc, text, app->version_start);
  if (app->version_end == app->version_start) out_puts(doc, "/Version");
  out_printf(doc, "/%d.%d", version / 10, version % 10);
  if (app->version_end == app->version_start) out_putc(doc, '\n');
  out_write(doc, text + app->version_end, app->catalog_length - app->version_end);
  out_putc(doc, '\n');
}

}  // namespace

void append_close_write(PdfDoc* doc) {
  PdfAppend* app = doc->append;
  if (!app) return;
  if (doc->page_count == 0) {
    // Nothing to add: the file stays as it was.
    doc->stream.pos = doc->stream.start;
    return;
  }

  long info_offset = out_tell(doc);
  info_write(doc);
  fonts_write_all(doc);
  long subtree = page_tree_write(doc, app->root_number, 0, 1, doc->page_count);
  long root_offset = out_tell(doc);
  root_write(doc, app, subtree);
  // New pages that use a later feature (soft masks, JBIG2) raise the
  // version the file declares.
  long catalog_offset = 0;
  if (doc->version_needed > app->old_version && doc->version_needed < 100 && app->catalog_text) {
    catalog_offset = out_tell(doc);
    catalog_write_version(doc, app, doc->version_needed);
  }

  // Numbers handed out but never written (bookmarks, whose outline the
  // update does not carry) still need an object.
  for (long number = app->highest_old + 1; number <= doc->last_object; ++number) {
    if (!doc->offsets || number >= doc->offsets_capacity || doc->offsets[number] != -1) continue;
    obj_begin(doc, number);
    out_puts(doc, "null\nendobj\n");
  }

  long xref_offset = out_tell(doc);
  out_puts(doc, "xref\n0 1\n0000000000 65535 f \n");
  out_printf(doc, "%ld 1\n%010ld 00000 n \n", app->root_number, root_offset);
  if (app->info_number) out_printf(doc, "%ld 1 \n%010ld 00000 n \n", app->info_number, info_offset);
  if (catalog_offset)
    out_printf(doc, "%ld 1\n%010ld %05ld n \n", app->catalog_number, catalog_offset, app->catalog_generation);
  long new_count = doc->last_object - app->highest_old;
  out_printf(doc, "%ld %ld\n", app->highest_old + 1, new_count);
  for (long number = app->highest_old + 1; number <= doc->last_object; ++number) {
    long offset = doc->offsets && number < doc->offsets_capacity ? doc->offsets[number] : 0;
    out_printf(doc, "%010ld 00000 n \n", offset);
  }

  out_printf(doc, "trailer\n<</Size %ld\n/Info %ld 0 R\n/Root %ld %ld R\n", doc->last_object + 1, doc->info_number,
             app->catalog_number, app->catalog_generation);
  if (app->old_startxref) out_printf(doc, "/Prev %ld ", app->old_startxref);
  doc_id_write(doc, xref_offset);
  out_printf(doc, ">>\nstartxref\n%ld\n%%%%EOF\n", xref_offset);
}

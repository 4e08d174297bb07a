// Pages: page_begin/page_end, the content-stream parts of a page, the page
// tree (ten pages to a leaf, grouped by powers of ten) and the catalog.
#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/image/image_internal.h"

namespace {

// Grows an array of longs to twice its capacity. The new slots are left
// untouched: every slot is set when it comes into use, and untouched memory
// costs nothing until then.
bool longs_grow(PdfDoc* doc, long** array, long* capacity) {
  // On failure the array and capacity are left as they were, and the caller keeps the old array.
  long grown_capacity = *capacity * 2;
  auto* grown = static_cast<long*>(doc_realloc(doc, *array, static_cast<size_t>(grown_capacity) * sizeof(long)));
  if (!grown) return false;
  *array = grown;
  *capacity = grown_capacity;
  return true;
}

}  // namespace

// Any previous tables are released first. The leaves are zero-filled so that unused slots read 0,
// which page_parent tests in slot 0. Object numbers for the first leaf and the catalog are taken
// even if an array failed, and the result is false when any array is missing.
bool pages_create(PdfDoc* doc) {
  pages_release(doc);
  doc->page_count = 0;
  doc->page_numbers = static_cast<long*>(doc_alloc(doc, PDF_PAGES_INITIAL * sizeof(long)));
  doc->leaves = static_cast<long*>(doc_zalloc(doc, PDF_LEAVES_INITIAL * sizeof(long)));
  doc->contents = static_cast<long*>(doc_alloc(doc, PDF_CONTENTS_INITIAL * sizeof(long)));
  if (doc->page_numbers) doc->page_capacity = PDF_PAGES_INITIAL;
  if (doc->leaves) doc->leaf_capacity = PDF_LEAVES_INITIAL;
  if (doc->contents) doc->contents_capacity = PDF_CONTENTS_INITIAL;
  doc->leaf_index = 0;
  doc->leaf_pages = 0;
  long first_leaf = obj_alloc(doc);
  if (doc->leaves) doc->leaves[0] = first_leaf;
  doc->catalog_number = obj_alloc(doc);
  doc->contents_count = 0;
  doc->content_state = PDF_CONTENT_NONE;
  return doc->page_numbers && doc->leaves && doc->contents;
}

void pages_release(PdfDoc* doc) {
  if (doc->page_numbers) doc_free(doc, doc->page_numbers);
  if (doc->leaves) doc_free(doc, doc->leaves);
  if (doc->contents) doc_free(doc, doc->contents);
  doc->page_numbers = doc->leaves = doc->contents = nullptr;
  doc->page_capacity = doc->leaf_capacity = 0;
  doc->contents_capacity = doc->contents_count = 0;
  doc->content_state = PDF_CONTENT_NONE;
}

void page_begin(PdfDoc* doc, float width, float height) {
  if (!doc_check(doc, PDF_SCOPE_DOCUMENT, "page_begin")) return;
  // Bad sizes are reported but not refused; the page is still begun.
  if (width <= 0 || height <= 0) error_report(doc, PDF_ERR_ARGUMENT, "error");
  if (width < 3 || height < 3 || width > 14400 || height > 14400) error_report(doc, PDF_ERR_WARNING, "error");

  long page = doc->page_count + 1;
  // page_numbers is indexed from 1, so it grows when page reaches the capacity: page 512 at
  // capacity 512 doubles the array first.
  if (page >= doc->page_capacity && !longs_grow(doc, &doc->page_numbers, &doc->page_capacity)) return;
  doc->page_count = page;
  doc->page_numbers[page] = obj_alloc(doc);

  doc->page_width = width;
  doc->page_height = height;
  doc->contents_count = 0;
  doc->content_state = PDF_CONTENT_NONE;
  doc->procset = 0;
  // The top of the scope stack switches to page scope until page_end.
  doc->scope[doc->scope_top] = PDF_SCOPE_PAGE;
  gstate_reset(doc);
  content_begin(doc);
}

// Does nothing while a part is open or after a failure. Each part is an object whose Length is an
// indirect object, because the length is known only after the data is written.
void content_begin(PdfDoc* doc) {
  if (doc->content_state != PDF_CONTENT_NONE || doc->failed) return;
  if (doc->contents_count >= doc->contents_capacity) {
    long capacity = doc->contents_capacity;
    // contents_capacity is an int, so the grown capacity passes through a long.
    if (!longs_grow(doc, &doc->contents, &capacity)) return;
    doc->contents_capacity = static_cast<int>(capacity);
  }
  doc->contents[doc->contents_count++] = obj_begin(doc, 0);
  doc->content_state = PDF_CONTENT_OPEN;
  doc->content_length_number = obj_alloc(doc);
  out_printf(doc, "<</Length %ld 0 R\n", doc->content_length_number);
  if (doc->compress_level) out_puts(doc, "/Filter/FlateDecode\n");
  // Compression starts after "stream\n", so the dictionary stays plain. The data start is taken
  // after compression begins, and the length then counts compressed bytes.
  out_puts(doc, ">>\nstream\n");
  stream_compress_begin(doc);
  doc->content_data_start = out_tell(doc);
}

void content_text_end(PdfDoc* doc) {
  if (doc->content_state != PDF_CONTENT_TEXT) return;
  out_puts(doc, "ET\n");
  doc->content_state = PDF_CONTENT_OPEN;
}

void content_end(PdfDoc* doc) {
  if (doc->content_state == PDF_CONTENT_NONE) return;
  // Any open text object is closed inside the stream, before deflate finishes.
  if (doc->content_state == PDF_CONTENT_TEXT) out_puts(doc, "ET\n");
  doc->content_state = PDF_CONTENT_NONE;
  // Deflate must finish before the length is measured, or compressed bytes still inside zlib would
  // be missing from it.
  stream_compress_end(doc);
  long length = out_tell(doc) - doc->content_data_start;
  out_puts(doc, "endstream\nendobj\n");
  // The length object, numbered in content_begin, is written after the stream.
  obj_begin(doc, doc->content_length_number);
  out_printf(doc, "%ld\nendobj\n", length);
}

long page_parent(PdfDoc* doc) {
  if (!doc->leaves) return 0;
  // Ten pages go to each leaf. The 11th page finds leaf_pages at 10, moves to leaf slot 1 and
  // starts it at 1. If the leaves cannot grow, the page joins the current leaf, which then holds
  // more than ten.
  if (doc->leaf_pages >= PDF_PAGES_PER_LEAF) {
    if (doc->leaf_index + 1 >= doc->leaf_capacity && !longs_grow(doc, &doc->leaves, &doc->leaf_capacity))
      return doc->leaves[doc->leaf_index];
    doc->leaf_index += 1;
    doc->leaves[doc->leaf_index] = obj_alloc(doc);
    doc->leaf_pages = 1;
  } else {
    doc->leaf_pages += 1;
  }
  // Append mode clears slot 0 so that the first new page gets a new leaf.
  if (doc->leaf_index == 0 && doc->leaves[0] == 0) doc->leaves[0] = obj_alloc(doc);
  return doc->leaves[doc->leaf_index];
}

void page_end(PdfDoc* doc) {
  if (!doc_check(doc, PDF_SCOPE_PAGE, "page_end")) return;
  if (doc->gstate_level > 0) error_report(doc, PDF_ERR_SCOPE, "error");
  // The text state and the flag for written text parameters are reset, so the next page starts its
  // text state anew.
  text_state_clear(&doc->gstate[doc->gstate_level].text);
  doc->text_params_written = 0;
  // Content parts must be closed before the page object, since no object can begin inside an open
  // stream.
  content_end(doc);

  // Page object.
  obj_begin(doc, doc->page_numbers[doc->page_count]);
  // page_parent is called once per page in page order, which keeps the ten-per-leaf assignment in
  // step with page_tree_write.
  out_printf(doc, "<</Type/Page\n/Parent %ld 0 R\n", page_parent(doc));
  long resources = obj_alloc(doc);
  out_printf(doc, "/Resources %ld 0 R\n/MediaBox[0 0 %f %f]\n/Contents[", resources,
             static_cast<double>(doc->page_width), static_cast<double>(doc->page_height));
  for (int i = 0; i < doc->contents_count; ++i) out_printf(doc, "%ld 0 R ", doc->contents[i]);
  out_puts(doc, "]\n>>\nendobj\n");

  // Resource dictionary.
  obj_begin(doc, resources);
  out_puts(doc, "<</ProcSet[/PDF ");
  if (doc->procset & PDF_PROCSET_IMAGEB) out_puts(doc, "/ImageB");
  if (doc->procset & PDF_PROCSET_IMAGEC) out_puts(doc, "/ImageC");
  if (doc->procset & PDF_PROCSET_IMAGEI) out_puts(doc, "/ImageI");
  if (doc->procset & PDF_PROCSET_TEXT) out_puts(doc, "/Text");
  out_puts(doc, "]\n");
  // The page's font and XObject dictionaries are written here.
  fonts_write_resources(doc);
  xobjects_write_resources(doc);
  out_puts(doc, ">>\nendobj\n");

  // Returns to document scope. With flush_after_page set, the page's bytes go to the writer right
  // away.
  doc->scope[doc->scope_top] = PDF_SCOPE_DOCUMENT;
  if (doc->flush_after_page) out_flush(doc);
}

// A count of at most ten becomes a leaf, using the leaf object numbered by page_parent. A larger
// count becomes a node over groups. Example: count 250 gives group 100, so two subtrees of 100
// pages at leaf slots 0 and 10 and one of 50 pages at slot 20. Children are written before their
// node, whose number is already allocated. A parent of -1 omits /Parent.
long page_tree_write(PdfDoc* doc, long parent, long first_leaf_slot, long first_page, long count) {
  long kids[PDF_PAGES_PER_LEAF + 1];
  int kid_count = 0;
  long number;
  if (count <= PDF_PAGES_PER_LEAF) {
    // A leaf slot that page_parent never filled is reported as a system error, and 0 is returned
    // in place of its number.
    if (!doc->leaves || first_leaf_slot > doc->leaf_index) {
      error_report(doc, PDF_ERR_SYSTEM, "%ld", first_leaf_slot);
      return 0;
    }
    number = doc->leaves[first_leaf_slot];
    for (long i = 0; i < count; ++i) kids[kid_count++] = doc->page_numbers[first_page + i];
  } else {
    number = obj_alloc(doc);
    // Group size: the largest power of ten below count, at least 10.
    long group = PDF_PAGES_PER_LEAF;
    while (group * 10 < count) group *= 10;
    long full = count / group;
    for (long g = 0; g < full; ++g)
      kids[kid_count++] = page_tree_write(doc, number, first_leaf_slot + g * (group / PDF_PAGES_PER_LEAF),
                                          first_page + g * group, group);
    if (count % group)
      kids[kid_count++] = page_tree_write(doc, number, first_leaf_slot + full * (group / PDF_PAGES_PER_LEAF),
                                          first_page + full * group, count % group);
  }

  obj_begin(doc, number);
  out_printf(doc, "<</Type/Pages\n/Count %ld\n", count);
  if (parent != -1) out_printf(doc, "/Parent %ld 0 R\n", parent);
  out_puts(doc, "/Kids[");
  for (int i = 0; i < kid_count; ++i) out_printf(doc, "%ld 0 R\n", kids[i]);
  out_puts(doc, "]>>\nendobj\n");
  return number;
}

void catalog_write(PdfDoc* doc, long root) {
  obj_begin(doc, doc->catalog_number);
  out_puts(doc, "<</Type/Catalog\n");
  // The version is stored times ten: 14 is written "/Version/1.4".
  if (doc->catalog_version > 0)
    out_printf(doc, "/Version/%d.%d\n", doc->catalog_version / 10, doc->catalog_version % 10);
  if (doc->page_mode_outlines) out_puts(doc, "/PageMode/UseOutlines\n");
  out_printf(doc, "/Pages %ld 0 R\n", root);
  // The outline is referenced only when bookmarks exist.
  if (doc->outline_count > 0 && doc->outline) out_printf(doc, "/Outlines %d 0 R\n", doc->outline[0].object);
  out_puts(doc, ">>\nendobj\n");
}

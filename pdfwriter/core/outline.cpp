// Outlines (bookmarks): items kept in one array, root at index 0, written as
// the outline tree at close.
#include <cstring>

#include "pdfwriter/core/pdf_internal.h"

int bookmark_add(PdfDoc* doc, const char* title, int parent, int open) {
  // A title that is empty but not null is reported and still added; a null title returns 0.
  // Bookmarks are accepted in page scope only.
  if (!doc_valid(doc)) return 0;
  if (!title || !*title) {
    error_report(doc, PDF_ERR_ARGUMENT, "bookmark_add: no title");
    if (!title) return 0;
  }
  if (!doc_check(doc, PDF_SCOPE_PAGE, "bookmark_add")) return 0;
  // parent 0 is the root, and 1 ... outline_count are items already added.
  if (parent < 0 || parent > doc->outline_count) {
    // An item under a parent that does not exist is refused.
    error_report(doc, PDF_ERR_ARGUMENT, "%d", parent);
    return 0;
  }

  // The first bookmark creates the array, the root at index 0 with its own object number, and
  // switches the catalog to show outlines.
  if (!doc->outline) {
    doc->outline = static_cast<PdfOutlineItem*>(doc_zalloc(doc, PDF_OUTLINE_INITIAL * sizeof(PdfOutlineItem)));
    if (!doc->outline) return 0;
    doc->outline_capacity = PDF_OUTLINE_INITIAL;
    doc->outline_count = 0;
    doc->outline[0].object = static_cast<int32_t>(obj_alloc(doc));
    doc->outline[0].open = 1;
    doc->page_mode_outlines = 1;
  }
  // Grows before index outline_count + 1 would reach the capacity: with capacity 256 and count
  // 255, the array grows to 512 before item 256 is filled.
  if (doc->outline_count + 1 >= doc->outline_capacity) {
    int capacity = doc->outline_capacity * 2;
    auto* grown = static_cast<PdfOutlineItem*>(
        doc_realloc(doc, doc->outline, static_cast<size_t>(capacity) * sizeof(PdfOutlineItem)));
    if (!grown) return 0;
    // New entries are filled when they are made.
    doc->outline = grown;
    doc->outline_capacity = capacity;
  }

  char* copy = doc_strdup(doc, title);
  if (!copy) return 0;
  int index = ++doc->outline_count;
  PdfOutlineItem* items = doc->outline;
  PdfOutlineItem& item = items[index];
  // realloc leaves the new entries unset, so each item is cleared before use.
  std::memset(&item, 0, sizeof item);
  item.title = copy;
  // The page being built when the bookmark was added becomes its destination.
  item.page = static_cast<int32_t>(doc->page_count);
  item.dest_kind = 0;
  item.object = static_cast<int32_t>(obj_alloc(doc));
  item.parent = parent;
  item.open = open ? 1 : 0;

  // Link as the parent's last child.
  PdfOutlineItem& up = items[parent];
  if (up.first_child == 0) {
    up.first_child = index;
  } else {
    // prev and next hold object numbers for direct output, while parent, first_child and
    // last_child hold array indices.
    item.prev = items[up.last_child].object;
    items[up.last_child].next = item.object;
  }
  up.last_child = index;

  // Visible descendants: counted up to the first closed ancestor.
  int counted = parent;
  items[counted].count += 1;
  // The parent always gains one. The walk then climbs while the current item is open and stops at
  // the root. Example: adding under a closed item 3 raises only item 3; under an open item 3 whose
  // parent is the root, both item 3 and the root gain one.
  while (counted != 0 && items[counted].open) {
    counted = items[counted].parent;
    items[counted].count += 1;
  }
  return index;
}

void outline_write(PdfDoc* doc) {
  if (doc->outline_count == 0 || !doc->outline) return;
  const PdfOutlineItem* items = doc->outline;
  const PdfOutlineItem& root = items[0];
  obj_begin(doc, root.object);
  out_puts(doc, "<<");
  // The root's Count is left out when it is 0.
  if (root.count != 0) out_printf(doc, "/Count %d\n", root.count);
  out_printf(doc, "/First %d 0 R\n/Last %d 0 R\n", items[root.first_child].object, items[root.last_child].object);
  out_puts(doc, ">>\nendobj\n");
  outline_items_write(doc);
}

void outline_items_write(PdfDoc* doc) {
  if (doc->outline_count == 0 || !doc->outline) return;
  const PdfOutlineItem* items = doc->outline;
  for (int index = 1; index <= doc->outline_count; ++index) {
    const PdfOutlineItem& item = items[index];
    // A page number outside 1 ... page_count gives object 0 in the destination.
    long page_object = item.page >= 1 && item.page <= doc->page_count ? doc->page_numbers[item.page] : 0;
    obj_begin(doc, item.object);
    out_printf(doc, "<</Parent %d 0 R\n/Dest[%ld 0 R/XYZ null null 0]\n/Title", items[item.parent].object, page_object);
    text_string_write(doc, item.title);
    out_putc(doc, '\n');
    if (item.prev) out_printf(doc, "/Prev %d 0 R\n", item.prev);
    if (item.next) out_printf(doc, "/Next %d 0 R\n", item.next);
    if (item.first_child)
      out_printf(doc, "/First %d 0 R\n/Last %d 0 R\n", items[item.first_child].object, items[item.last_child].object);
    // A closed item writes its count negated: a closed item with 3 descendants writes "/Count -3".
    if (item.count != 0) out_printf(doc, "/Count %d\n", item.open ? item.count : -item.count);
    out_puts(doc, ">>\nendobj\n");
  }
}

void outline_release(PdfDoc* doc) {
  if (doc->outline) {
    // Titles are freed from index 1, because the root has none.
    for (int index = 1; index <= doc->outline_count; ++index)
      if (doc->outline[index].title) doc_free(doc, doc->outline[index].title);
    doc_free(doc, doc->outline);
  }
  doc->outline = nullptr;
  doc->outline_count = 0;
  doc->outline_capacity = 0;
}

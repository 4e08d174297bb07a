// The incremental update written at doc_close in append mode: the
// information dictionary, pending fonts, the page tree of the new pages
// under the old root, new versions of the old objects that change (page-tree
// root; catalog, outline and metadata when needed), a cross-reference
// section for these objects only and a trailer that points back to the
// previous one. Nothing before the old end of the file is touched.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "pdfread/name.h"
#include "pdfread/value.h"
#include "pdfwriter/core/append.h"
#include "pdfwriter/core/format.h"

namespace {

// One entry of a new version of an old dictionary: the key (without "/")
// gets the value text; an empty value removes the key.
struct DictEdit {
  const char* key;
  std::string value;
};

std::string reference_text(long number) { return std::to_string(number) + " 0 R"; }

// The entry key of an old dictionary, read from its text.
bool old_dict_get(const PdfOldDict& old, const char* key, pdfread::Value* value) {
  const std::string_view text(old.text, old.length);
  pdfread::Value dict;
  return old.text && pdfread::value_read(text, 0, &dict) &&
         pdfread::dict_get(text, dict, key, value) == pdfread::Find::found;
}

// Starts a new version of an old object and notes it for the
// cross-reference section.
void old_object_begin(PdfDoc* doc, PdfAppend* app, long number, long generation) {
  if (app->rewrite_count < PDF_APPEND_REWRITES) app->rewrites[app->rewrite_count++] = {number, generation, out_tell(doc)};
  out_printf(doc, "%ld %ld obj\n", number, generation);
}

// Writes a new version of an old dictionary object: its entries in their
// order, those named in edits replaced (at the end) or removed.
void old_dict_write(PdfDoc* doc, PdfAppend* app, const PdfOldDict& old, const std::vector<DictEdit>& edits) {
  old_object_begin(doc, app, old.number, old.generation);
  const std::string_view text(old.text, old.length);
  out_puts(doc, "<<");
  pdfread::Value dict;
  if (pdfread::value_read(text, 0, &dict)) {
    pdfread::DictIter iter = pdfread::dict_begin(text, dict);
    pdfread::Value key;
    pdfread::Value value;
    while (pdfread::dict_next(&iter, &key, &value)) {
      std::string name = pdfread::name_decode(text.substr(key.start, key.end - key.start));
      if (std::any_of(edits.begin(), edits.end(), [&](const DictEdit& edit) { return name == edit.key; })) continue;
      out_write(doc, old.text + key.start, key.end - key.start);
      out_putc(doc, ' ');
      out_write(doc, old.text + value.start, value.end - value.start);
      out_putc(doc, '\n');
    }
  }
  for (const DictEdit& edit : edits) {
    if (edit.value.empty()) continue;
    // Values may hold NUL bytes (white space in PDF) of the old text. A
    // value that starts with a delimiter follows the key directly, as in
    // the library's other objects ("/PageMode/UseOutlines").
    out_printf(doc, "/%s", edit.key);
    if (std::strchr("/[<(", edit.value[0]) == nullptr) out_putc(doc, ' ');
    out_write(doc, edit.value.data(), edit.value.size());
    out_putc(doc, '\n');
  }
  out_puts(doc, ">>\nendobj\n");
}

// The old root with its "/Count" raised by the new pages and the new subtree
// added to its "/Kids": first in front mode, last otherwise. An indirect kids
// array becomes a direct one holding the same references.
void root_write(PdfDoc* doc, PdfAppend* app, long subtree) {
  std::string kids(app->kids_body, app->kids_body_length);
  if (app->mode == 0)
    kids = "[" + reference_text(subtree) + " " + kids + "]";
  else
    kids = "[" + kids + " " + reference_text(subtree) + "]";
  old_dict_write(doc, app, app->pages,
                 {{"Count", std::to_string(app->old_page_count + doc->page_count)}, {"Kids", kids}});
}

// The bookmarks of the new pages: a new outline when the file has none, or
// joined to the old one (behind its last top-level item, or in front of its
// first in front mode). An old outline that cannot be continued is left as
// it is, and the new bookmarks are not written. True when they were.
bool outline_update(PdfDoc* doc, PdfAppend* app, std::vector<DictEdit>* catalog_edits) {
  if (doc->outline_count == 0 || !doc->outline) return false;
  PdfOutlineItem* items = doc->outline;
  if (app->outline_state == PDF_OLD_NONE) {
    outline_write(doc);
    catalog_edits->push_back({"Outlines", reference_text(items[0].object)});
    return true;
  }
  if (app->outline_state != PDF_OLD_USABLE) return false;

  // The new items hang from the old root; the number the new root got stays
  // unused (a null object).
  PdfOutlineItem& root = items[0];
  root.object = static_cast<int32_t>(app->outline_root.number);
  const PdfOutlineItem& first = items[root.first_child];
  const PdfOutlineItem& last = items[root.last_child];
  std::vector<DictEdit> root_edits;
  std::vector<DictEdit> end_edits;
  pdfread::Value count;
  bool counted = old_dict_get(app->outline_root, "Count", &count) && count.kind == pdfread::ValueKind::integer;
  long new_count = root.count;
  if (!app->outline_end.text) {
    // An old outline without items.
    root_edits = {{"First", reference_text(first.object)}, {"Last", reference_text(last.object)}};
    counted = true;
  } else if (app->mode == 0) {
    items[root.last_child].next = static_cast<int32_t>(app->outline_end.number);
    root_edits.push_back({"First", reference_text(first.object)});
    end_edits.push_back({"Prev", reference_text(last.object)});
    if (counted) new_count = count.number >= 0 ? count.number + root.count : count.number - root.count;
  } else {
    items[root.first_child].prev = static_cast<int32_t>(app->outline_end.number);
    root_edits.push_back({"Last", reference_text(last.object)});
    end_edits.push_back({"Next", reference_text(first.object)});
    if (counted) new_count = count.number >= 0 ? count.number + root.count : count.number - root.count;
  }
  if (counted) root_edits.push_back({"Count", std::to_string(new_count)});
  outline_items_write(doc);
  if (app->outline_end.text) old_dict_write(doc, app, app->outline_end, end_edits);
  old_dict_write(doc, app, app->outline_root, root_edits);
  return true;
}

// The date and time of now as XMP writes it: local time with its offset.
std::string xmp_date(long now) {
  std::time_t when = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&when, &local);
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[40];
  format_text(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
  return text;
}

// A new version of the XMP metadata with the values this run set. Metadata
// that cannot be updated is dropped from the catalog rather than left to
// contradict the information dictionary.
void metadata_update(PdfDoc* doc, PdfAppend* app, long now, std::vector<DictEdit>* catalog_edits) {
  if (app->metadata_state == PDF_OLD_NONE) return;
  if (app->metadata_state == PDF_OLD_USABLE) {
    std::string values[PDF_INFO_SLOTS];
    const char* set[PDF_INFO_SLOTS] = {};
    for (int slot = 0; slot < PDF_INFO_SLOTS; ++slot) {
      if (!(doc->info_slots_set & (1u << slot)) || !doc->info[slot]) continue;
      values[slot] = text_utf8(doc->info[slot]);
      set[slot] = values[slot].c_str();
    }
    std::string date = xmp_date(now);
    XmpFields fields{set[PDF_INFO_TITLE],    set[PDF_INFO_AUTHOR],   set[PDF_INFO_SUBJECT], set[PDF_INFO_KEYWORDS],
                     set[PDF_INFO_PRODUCER], set[PDF_INFO_CREATOR], date.c_str()};
    std::string xml;
    if (xmp_update(app->metadata, app->metadata_length, fields, &xml)) {
      // A plain text stream, so that tools that search files for XMP find it.
      old_object_begin(doc, app, app->metadata_number, app->metadata_generation);
      out_printf(doc, "<</Type/Metadata\n/Subtype/XML\n/Length %ld>>\nstream\n", static_cast<long>(xml.size()));
      out_write(doc, xml.data(), xml.size());
      out_puts(doc, "\nendstream\nendobj\n");
      return;
    }
  }
  error_report(doc, PDF_ERR_WARNING, "the document's XMP metadata cannot be updated; the catalog no longer names it");
  catalog_edits->push_back({"Metadata", ""});
}

// The new catalog's edits for the page mode: the outline is shown when this
// run added bookmarks and the file asked for no other panel.
void page_mode_update(PdfDoc* doc, PdfAppend* app, std::vector<DictEdit>* catalog_edits) {
  if (!doc->page_mode_outlines) return;
  pdfread::Value mode;
  if (old_dict_get(app->catalog, "PageMode", &mode)) {
    const std::string_view text(app->catalog.text, app->catalog.length);
    if (mode.kind == pdfread::ValueKind::name && !pdfread::name_is(text, mode, "UseNone")) return;
  }
  catalog_edits->push_back({"PageMode", "/UseOutlines"});
}

void rewrites_sort(PdfAppend* app) {
  std::sort(app->rewrites, app->rewrites + app->rewrite_count,
            [](const PdfAppend::Rewrite& a, const PdfAppend::Rewrite& b) { return a.number < b.number; });
}

// The cross-reference section of the update as a table: the old objects
// written again and every number allocated since the open, in number order.
void xref_write(PdfDoc* doc, PdfAppend* app) {
  rewrites_sort(app);
  out_puts(doc, "xref\n0 1\n0000000000 65535 f \n");
  for (int i = 0; i < app->rewrite_count; ++i) {
    const PdfAppend::Rewrite& entry = app->rewrites[i];
    out_printf(doc, "%ld 1\n%010ld %05ld n \n", entry.number, entry.offset, entry.generation);
  }
  long new_count = doc->last_object - app->highest_old;
  out_printf(doc, "%ld %ld\n", app->highest_old + 1, new_count);
  for (long number = app->highest_old + 1; number <= doc->last_object; ++number) {
    long offset = doc->offsets && number < doc->offsets_capacity ? doc->offsets[number] : 0;
    out_printf(doc, "%010ld 00000 n \n", offset);
  }
}

// The cross-reference section of the update as a stream (after a file whose
// newest section is one), with the trailer's keys in its dictionary: the
// same entries as the table, and the stream's own. Uncompressed, entries of
// type 1 with a 4-byte offset and a 2-byte generation.
void xref_stream_write(PdfDoc* doc, PdfAppend* app, const char* id_second) {
  long xref_offset = out_tell(doc);
  long number = obj_alloc(doc);
  obj_begin(doc, number);
  rewrites_sort(app);
  std::string index;
  std::string data;
  auto entry_add = [&data](long offset, long generation) {
    const unsigned long value = static_cast<unsigned long>(offset);
    const char bytes[7] = {1,
                           static_cast<char>(value >> 24),
                           static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8),
                           static_cast<char>(value),
                           static_cast<char>(generation >> 8),
                           static_cast<char>(generation)};
    data.append(bytes, sizeof bytes);
  };
  for (int i = 0; i < app->rewrite_count; ++i) {
    const PdfAppend::Rewrite& entry = app->rewrites[i];
    index += std::to_string(entry.number) + " 1 ";
    entry_add(entry.offset, entry.generation);
  }
  index += std::to_string(app->highest_old + 1) + " " + std::to_string(doc->last_object - app->highest_old);
  for (long n = app->highest_old + 1; n <= doc->last_object; ++n)
    entry_add(doc->offsets && n < doc->offsets_capacity ? doc->offsets[n] : 0, 0);

  out_printf(doc, "<</Type/XRef\n/Size %ld\n/W[1 4 2]\n/Index[%s]\n", doc->last_object + 1, index.c_str());
  out_printf(doc, "/Info %ld 0 R\n/Root %ld %ld R\n", doc->info_number, app->catalog.number, app->catalog.generation);
  if (app->old_startxref) out_printf(doc, "/Prev %ld\n", app->old_startxref);
  out_printf(doc, "/ID[<%s><%s>]\n", app->id_first ? app->id_first : id_second, id_second);
  out_printf(doc, "/Length %ld>>\nstream\n", static_cast<long>(data.size()));
  out_write(doc, data.data(), data.size());
  out_printf(doc, "\nendstream\nendobj\nstartxref\n%ld\n%%%%EOF\n", xref_offset);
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
  app->rewrite_count = 0;
  long now = static_cast<long>(std::time(nullptr));

  long info_offset = out_tell(doc);
  info_write_carrying(doc, app->info.text, app->info.length, now);
  if (app->info_number) app->rewrites[app->rewrite_count++] = {app->info_number, 0, info_offset};
  fonts_write_all(doc);
  long subtree = page_tree_write(doc, app->root_number, 0, 1, doc->page_count);
  root_write(doc, app, subtree);

  std::vector<DictEdit> catalog_edits;
  if (outline_update(doc, app, &catalog_edits)) page_mode_update(doc, app, &catalog_edits);
  metadata_update(doc, app, now, &catalog_edits);
  // New pages that use a later feature (soft masks, JBIG2) raise the
  // version the file declares.
  if (doc->version_needed > app->old_version && doc->version_needed < 100)
    catalog_edits.push_back({"Version", "/" + std::to_string(doc->version_needed / 10) + "." +
                                            std::to_string(doc->version_needed % 10)});
  if (!catalog_edits.empty()) old_dict_write(doc, app, app->catalog, catalog_edits);

  // Numbers handed out but never written (the root of an outline that joins
  // the old one, bookmarks of an old outline that cannot be continued) still
  // need an object.
  for (long number = app->highest_old + 1; number <= doc->last_object; ++number) {
    if (!doc->offsets || number >= doc->offsets_capacity || doc->offsets[number] != -1) continue;
    obj_begin(doc, number);
    out_puts(doc, "null\nendobj\n");
  }

  // The first part of the ID names the document and stays; the second names
  // this version.
  long xref_offset = out_tell(doc);
  char hex[33];
  doc_id_digest(doc, xref_offset, hex);
  if (app->xref_stream) {
    xref_stream_write(doc, app, hex);
    return;
  }
  xref_write(doc, app);
  out_printf(doc, "trailer\n<</Size %ld\n/Info %ld 0 R\n/Root %ld %ld R\n", doc->last_object + 1, doc->info_number,
             app->catalog.number, app->catalog.generation);
  if (app->old_startxref) out_printf(doc, "/Prev %ld ", app->old_startxref);
  out_printf(doc, "/ID[<%s><%s>]\n", app->id_first ? app->id_first : hex, hex);
  out_printf(doc, ">>\nstartxref\n%ld\n%%%%EOF\n", xref_offset);
}

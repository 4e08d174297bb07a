// Document information: info_set keeps the entries, info_write writes the
// information dictionary at close and feeds its values to the document ID.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "pdfread/name.h"
#include "pdfread/value.h"
#include "pdfwriter/core/format.h"
#include "pdfwriter/core/pdf_internal.h"

namespace {

// Standard keys with a slot of their own, in slot order.
const char* const slot_keys[PDF_INFO_SLOTS] = {"Keywords", "Subject", "Title", "Creator", "Author", "Producer"};

// Compares key case-sensitively against each of the six slot names and returns the matching slot
// index, or -1 for any other key; info_set and key_written_by_run both decide through it.
int slot_find(const char* key) {
  for (int slot = 0; slot < PDF_INFO_SLOTS; ++slot)
    if (std::strcmp(key, slot_keys[slot]) == 0) return slot;
  return -1;
}

void digest_text(PdfDoc* doc, const char* text) {
  // The terminating NUL goes into the ID digest too, so adjacent values stay apart: "ab" then "c"
  // digests differently from "a" then "bc".
  md5_update(&doc->id_digest, std::strlen(text) + 1, reinterpret_cast<const uint8_t*>(text));
}

// Writes "/Key value" for a text value.
void entry_write(PdfDoc* doc, const char* key, const char* value) {
  // The value is digested only after its bytes have been written; the key itself never enters the
  // digest.
  out_putc(doc, '/');
  name_write(doc, key, std::strlen(key));
  out_putc(doc, ' ');
  text_string_write(doc, value);
  out_putc(doc, '\n');
  digest_text(doc, value);
}

// Whether the run writes key itself: a slot key, a further entry the run
// set, or a date.
bool key_written_by_run(const PdfDoc* doc, const std::string& key) {
  // The two dates count as written by the run whether or not the old dictionary holds them; the
  // caller still lets an old CreationDate through. Any key held in info_extra also returns true.
  if (slot_find(key.c_str()) >= 0 || key == "ModDate" || key == "CreationDate") return true;
  for (const PdfInfoEntry* entry = doc->info_extra; entry; entry = entry->next)
    if (key == entry->key) return true;
  return false;
}

// Frees key, value and then the node itself; the caller must already hold the node's next pointer.
void entry_free(PdfDoc* doc, PdfInfoEntry* entry) {
  doc_free(doc, entry->key);
  doc_free(doc, entry->value);
  doc_free(doc, entry);
}

}  // namespace

// Accepted in document or page scope. An empty or null key or value, or either date, is reported
// as a warning and ignored. Slot keys replace the slot text; any other key goes to info_extra,
// created or replaced.
void info_set(PdfDoc* doc, const char* key, const char* value) {
  if (!doc_check(doc, PDF_SCOPE_DOCUMENT | PDF_SCOPE_PAGE, "info_set")) return;
  if (!key || !*key || !value || !*value) {
    error_report(doc, PDF_ERR_WARNING, "%s", key ? key : "");
    return;
  }
  // The library writes both dates itself.
  if (std::strcmp(key, "CreationDate") == 0 || std::strcmp(key, "ModDate") == 0) {
    error_report(doc, PDF_ERR_WARNING, "%s", key);
    return;
  }

  int slot = slot_find(key);
  if (slot >= 0) {
    // The copy is made before the old text is freed, so a failed copy leaves the previous value
    // and its set bit in place.
    char* copy = doc_strdup(doc, value);
    if (!copy) return;
    if (doc->info[slot]) doc_free(doc, doc->info[slot]);
    doc->info[slot] = copy;
    // Records that the slot was set since the open, e.g. "Title" is slot 2 and sets bit 4.
    doc->info_slots_set |= 1u << slot;
    return;
  }

  // An out-of-range Trapped value is reported, but no return follows, so the value is still stored
  // below.
  if (std::strcmp(key, "Trapped") == 0 && std::strcmp(value, "True") != 0 && std::strcmp(value, "False") != 0 &&
      std::strcmp(value, "Unknown") != 0)
    error_report(doc, PDF_ERR_SCOPE, "%s", value);
  // Keys holding a space or any of % ( ) < > [ ] { } / # are refused. The six slot keys returned
  // above never reach this test.
  if (std::strpbrk(key, " %()<>[]{}/#")) {
    error_report(doc, PDF_ERR_ARGUMENT, "%s", key);
    return;
  }

  // A key set again replaces its value: a dictionary holds each key once.
  for (PdfInfoEntry* entry = doc->info_extra; entry; entry = entry->next) {
    // Replacing the value in place keeps the entry's position in the list, so its place in the
    // written dictionary stays unchanged.
    if (std::strcmp(entry->key, key) != 0) continue;
    char* copy = doc_strdup(doc, value);
    if (!copy) return;
    doc_free(doc, entry->value);
    entry->value = copy;
    return;
  }

  // A new entry goes to the head of the list, so info_write writes extra entries newest first.
  auto* entry = static_cast<PdfInfoEntry*>(doc_zalloc(doc, sizeof(PdfInfoEntry)));
  if (!entry) return;
  entry->key = doc_strdup(doc, key);
  entry->value = doc_strdup(doc, value);
  // Either copy may fail. Whatever was allocated is freed, and the list is left as it was.
  if (!entry->key || !entry->value) {
    if (entry->key) doc_free(doc, entry->key);
    if (entry->value) doc_free(doc, entry->value);
    doc_free(doc, entry);
    return;
  }
  entry->next = doc->info_extra;
  doc->info_extra = entry;
}

void info_clear(PdfDoc* doc) { info_release(doc); }

// Leaves every slot null, the set bits at zero and the list empty, so a second call finds nothing
// to free.
void info_release(PdfDoc* doc) {
  for (char*& text : doc->info) {
    if (text) doc_free(doc, text);
    text = nullptr;
  }
  doc->info_slots_set = 0;
  PdfInfoEntry* entry = doc->info_extra;
  while (entry) {
    PdfInfoEntry* next = entry->next;
    entry_free(doc, entry);
    entry = next;
  }
  doc->info_extra = nullptr;
}

// No old dictionary is carried, and both dates use the current time.
void info_write(PdfDoc* doc) { info_write_carrying(doc, nullptr, 0, static_cast<long>(std::time(nullptr))); }

void info_write_carrying(PdfDoc* doc, const char* old_dict, size_t length, long now) {
  // Write order: Keywords through Author, then the extra entries, then carried old entries, then
  // the dates, and Producer last. The loop stops at PDF_INFO_AUTHOR so that Producer is kept for
  // the end.
  obj_begin(doc, doc->info_number);
  out_puts(doc, "<<");
  for (int slot = PDF_INFO_KEYWORDS; slot <= PDF_INFO_AUTHOR; ++slot)
    if (doc->info[slot]) entry_write(doc, slot_keys[slot], doc->info[slot]);

  for (PdfInfoEntry* entry = doc->info_extra; entry; entry = entry->next) {
    // Trapped is written as a name rather than a string, e.g. "/Trapped /True", and its value is
    // still digested.
    if (std::strcmp(entry->key, "Trapped") == 0) {
      out_puts(doc, "/Trapped /");
      name_write(doc, entry->value, std::strlen(entry->value));
      out_putc(doc, '\n');
      digest_text(doc, entry->value);
    } else {
      entry_write(doc, entry->key, entry->value);
    }
  }

  // Old entries the run does not set stay as they were written; the
  // creation date of the document is the old one.
  bool old_creation_date = false;
  if (old_dict) {
    const std::string_view text(old_dict, length);
    pdfread::Value dict;
    // A text that does not parse as a dictionary carries nothing, and both dates are written
    // fresh.
    if (pdfread::value_read(text, 0, &dict) && dict.kind == pdfread::ValueKind::dict) {
      pdfread::DictIter iter = pdfread::dict_begin(text, dict);
      pdfread::Value key;
      pdfread::Value value;
      std::vector<std::string> carried;  // a key written twice is carried once
      while (pdfread::dict_next(&iter, &key, &value)) {
        // Keys are compared in decoded form, so a key escaped with # in the old file still matches
        // the key set by the run.
        std::string name = pdfread::name_decode(text.substr(key.start, key.end - key.start));
        bool creation = name == "CreationDate";
        // Only CreationDate escapes the written-by-run test; an old ModDate or slot key is
        // dropped.
        if (!creation && key_written_by_run(doc, name)) continue;
        // When the old dictionary repeats a key, only its first occurrence is written.
        if (std::find(carried.begin(), carried.end(), name) != carried.end()) continue;
        carried.push_back(name);
        old_creation_date = old_creation_date || creation;
        // Carried key and value bytes are copied verbatim from the old text and are never fed to
        // the ID digest.
        out_write(doc, old_dict + key.start, key.end - key.start);
        out_putc(doc, ' ');
        out_write(doc, old_dict + value.start, value.end - value.start);
        out_putc(doc, '\n');
      }
    }
  }

  // The dates are the local time now.
  std::time_t when = static_cast<std::time_t>(now);
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 below. January, for
  // example, gives tm_mon 0 and is written "01".
  localtime_r(&when, &local);
  char date[32];
  format_text(date, sizeof date, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour, local.tm_min, local.tm_sec);
  // The 14-digit date is digested once, without a NUL, although both dates use it.
  md5_update(&doc->id_digest, std::strlen(date), reinterpret_cast<const uint8_t*>(date));
  // When an old CreationDate was carried, no new one is written, so the document keeps its first
  // creation time.
  if (!old_creation_date) out_printf(doc, "/CreationDate (D:%s)\n", date);
  out_printf(doc, "/ModDate (D:%s)\n", date);

  if (doc->info[PDF_INFO_PRODUCER]) entry_write(doc, "Producer", doc->info[PDF_INFO_PRODUCER]);
  out_puts(doc, ">>\nendobj\n");
}

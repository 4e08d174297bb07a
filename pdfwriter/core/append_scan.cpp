// The append reader: reads just enough of an existing PDF to continue it by
// an incremental update. It follows the cross-reference chain from the last
// "startxref" (tables and cross-reference streams), takes the catalog, the
// information values and the page-tree root from it, and walks the old page
// tree to count the pages and to find the resource names already in use.
// Objects may be in the file or in object streams. Anything it cannot read
// safely (encryption, broken references, offsets outside the file, cycles)
// makes it fail, so that nothing is ever written to such a file. The outline
// and the XMP metadata are taken along when they can be continued, and left
// as they are otherwise.
#include <cstring>
#include <string>
#include <string_view>

#include "pdfread/filter.h"
#include "pdfread/lexer.h"
#include "pdfread/object.h"
#include "pdfread/objstm.h"
#include "pdfread/text.h"
#include "pdfread/value.h"
#include "pdfread/xref.h"
#include "pdfwriter/core/append.h"

namespace {

using pdfread::Find;
using pdfread::skip_white;
using pdfread::Value;
using pdfread::ValueKind;

constexpr int kMaxTreeDepth = 256;
constexpr size_t kMaxMetadata = 4u << 20;  // bytes of a decoded XMP packet

// A value and the bytes it lies in: the file, or a decoded object stream.
struct Val {
  std::string_view span;
  Value value;
  ValueKind kind() const { return value.kind; }
};

Find dict_get(const Val& dict, std::string_view key, Val* out) {
  out->span = dict.span;
  return pdfread::dict_get(dict.span, dict.value, key, &out->value);
}

// Reader state over the bytes of the existing file.
class Scanner {
 public:
  Scanner(PdfDoc* doc, const unsigned char* data, size_t size)
      : file(reinterpret_cast<const char*>(data), size), doc_(doc) {}
  ~Scanner() {
    if (marks_) doc_free(doc_, marks_);
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  PdfDoc* doc() const { return doc_; }

  // Starts reading objects once the table is complete.
  void objects_begin() { reader_ = pdfread::object_reader(file, &table); }

  // The value of indirect object `number`, in the file or in an object
  // stream. at (optional) tells where it is.
  bool object_read(long number, Val* value, pdfread::ObjectAt* at = nullptr) {
    if (number <= 0 || number >= count() || !marks_ensure()) return false;
    marks_[number] |= kMarkRead;
    pdfread::ObjectAt found;
    if (pdfread::object_get(&reader_, number, &found) != pdfread::ObjectStatus::ok) return false;
    value->span = found.span;
    value->value = found.value;
    if (at) *at = found;
    return true;
  }

  // Replaces a reference by the value it refers to (one level).
  bool resolve(Val* value) {
    if (value->kind() != ValueKind::ref) return true;
    return object_read(static_cast<long>(value->value.number), value);
  }

  // Marks a page-tree node as seen; false when it was seen before (a cycle
  // or a node shared by two parents).
  bool visit(long number) {
    if (number <= 0 || number >= count() || !marks_ensure() || (marks_[number] & kMarkNode)) return false;
    marks_[number] |= kMarkNode;
    return true;
  }

  // Whether an object was read so far (as a tree node, kids array,
  // resources, ...).
  bool was_read(long number) const { return number > 0 && number < count() && marks_ && marks_[number]; }

  const std::string_view file;
  pdfread::XrefTable table;

 private:
  PdfDoc* doc_;
  pdfread::ObjectReader reader_;
  unsigned char* marks_ = nullptr;  // per object number: kMark... bits

  static constexpr unsigned char kMarkRead = 1;
  static constexpr unsigned char kMarkNode = 2;

  long count() const { return static_cast<long>(table.entries.size()); }

  // The table is complete once the chain is read; the marks cover it.
  bool marks_ensure() {
    if (!marks_) marks_ = static_cast<unsigned char*>(doc_zalloc(doc_, table.entries.size()));
    return marks_ != nullptr;
  }
};

// An owned copy of the text of a dictionary, for a new version of the
// object written at close. The dictionary must be readable entry by entry.
bool dict_capture(Scanner& s, const Val& dict, long number, long generation, PdfOldDict* out) {
  if (dict.kind() != ValueKind::dict) return false;
  pdfread::DictIter iter = pdfread::dict_begin(dict.span, dict.value);
  Value key;
  Value entry;
  while (pdfread::dict_next(&iter, &key, &entry)) {
  }
  if (iter.failed) return false;
  size_t length = dict.value.end - dict.value.start;
  char* text = static_cast<char*>(doc_alloc(s.doc(), length + 1));
  if (!text) return false;
  std::memcpy(text, dict.span.data() + dict.value.start, length);
  text[length] = '\0';
  if (out->text) doc_free(s.doc(), out->text);
  out->text = text;
  out->length = length;
  out->number = number;
  out->generation = generation;
  return true;
}

// The first part of the trailer's "/ID", kept by the update; an ID that is
// not a string is not kept.
bool id_first_read(Scanner& s, const Val& id, PdfAppend* app) {
  if (id.kind() != ValueKind::array) return true;
  Value first;
  std::string bytes;
  if (!pdfread::value_read(id.span, id.value.start + 1, &first) || !pdfread::string_decode(id.span, first, &bytes))
    return true;
  if (bytes.empty() || bytes.size() > 64) return true;
  std::string hex;
  pdfread::hex_append(&hex, bytes.data(), bytes.size());
  app->id_first = doc_strdup(s.doc(), hex.c_str());
  return app->id_first != nullptr;
}

// Follows the chain of cross-reference sections from the newest one and
// takes the trailer keys.
bool xref_chain_read(Scanner& s, PdfAppend* app) {
  const std::string_view b = s.file;
  uint64_t start = 0;
  if (pdfread::startxref_find(b, b.size(), &start) != pdfread::XrefStatus::ok) return false;
  app->old_startxref = static_cast<long>(start);
  if (pdfread::xref_read(b, start, &s.table) != pdfread::XrefStatus::ok || s.table.entries.empty() ||
      s.table.sections.empty())
    return false;
  // The update continues in the form of the newest section: a stream after
  // a stream, a table after a table (hybrid files included, which older
  // readers read by their tables).
  app->xref_stream = s.table.sections.front().kind == pdfread::SectionKind::stream;
  bool root_seen = false;
  bool info_seen = false;
  bool newest = true;
  for (const Value& trailer_value : s.table.trailers) {
    const Val trailer{b, trailer_value};
    Val value;
    Find found = dict_get(trailer, "Encrypt", &value);
    if (found == Find::malformed) return false;
    if (found == Find::found && value.kind() != ValueKind::null) {
      app->encrypted = true;
      return false;
    }
    if (!app->id_first && dict_get(trailer, "ID", &value) == Find::found && !id_first_read(s, value, app))
      return false;
    if (newest) {
      // The chain reader has checked its range.
      if (dict_get(trailer, "Size", &value) != Find::found) return false;
      app->highest_old = static_cast<long>(value.value.number - 1);
      newest = false;
    }
    if (!root_seen && dict_get(trailer, "Root", &value) == Find::found) {
      if (value.kind() != ValueKind::ref) return false;
      root_seen = true;
      app->catalog.number = static_cast<long>(value.value.number);
      app->catalog.generation = static_cast<long>(value.value.generation);
    }
    if (!info_seen && dict_get(trailer, "Info", &value) == Find::found) {
      info_seen = true;
      if (value.kind() == ValueKind::ref) app->info_number = static_cast<long>(value.value.number);
    }
  }
  return root_seen;
}

// The update writes the new information dictionary under the old number
// only when that number holds a plain dictionary that nothing else of the
// file uses (no "/Type", no stream, not read as part of the page tree);
// otherwise a fresh number is used and the old object stays as it was (its
// values are carried all the same).
bool info_reusable(Scanner& s, long number) {
  Val info;
  Val type;
  pdfread::ObjectAt at;
  if (number == 0 || s.was_read(number) || !s.object_read(number, &info, &at) || at.generation != 0 ||
      info.kind() != ValueKind::dict)
    return false;
  if (dict_get(info, "Type", &type) != Find::absent) return false;
  return at.compressed || !pdfread::keyword_at(s.file, skip_white(s.file, info.value.end), "stream");
}

// Old information values go into the document's slots, where a later
// info_set replaces them.
void info_read(Scanner& s, PdfAppend* app, bool carry) {
  static const struct {
    const char* key;
    int slot;
  } keys[] = {{"Title", PDF_INFO_TITLE},       {"Author", PDF_INFO_AUTHOR},   {"Subject", PDF_INFO_SUBJECT},
              {"Keywords", PDF_INFO_KEYWORDS}, {"Creator", PDF_INFO_CREATOR}, {"Producer", PDF_INFO_PRODUCER}};
  Val info;
  if (!app->info_number || !s.object_read(app->info_number, &info) || info.kind() != ValueKind::dict) return;
  PdfDoc* doc = s.doc();
  // The other entries are carried only from a plain information dictionary.
  if (carry && !dict_capture(s, info, app->info_number, 0, &app->info)) doc_fail(doc);
  for (const auto& entry : keys) {
    Val value;
    if (dict_get(info, entry.key, &value) != Find::found || !s.resolve(&value)) continue;
    std::string raw;
    if (!pdfread::string_decode(value.span, value.value, &raw)) continue;
    std::string text = pdfread::text_to_utf8(raw);
    if (text.empty()) continue;
    char* copy = doc_strdup(doc, text.c_str());
    if (!copy) continue;
    if (doc->info[entry.slot]) doc_free(doc, doc->info[entry.slot]);
    doc->info[entry.slot] = copy;
  }
}

// Raises the resource-name offsets past the names of a node's resources:
// "/F" and a number n in the fonts makes new fonts start at n + 1, and
// likewise "/CS" for colour spaces, "/P" for patterns and "/I" for XObjects.
void resources_scan(Scanner& s, const Val& node) {
  PdfDoc* doc = s.doc();
  const struct {
    const char* key;
    const char* prefix;
    int* offset;
  } kinds[] = {{"Font", "F", &doc->font_name_offset},
               {"ColorSpace", "CS", &doc->colorspace_name_offset},
               {"Pattern", "P", &doc->pattern_name_offset},
               {"XObject", "I", &doc->xobject_name_offset}};
  Val resources;
  if (dict_get(node, "Resources", &resources) != Find::found || !s.resolve(&resources) ||
      resources.kind() != ValueKind::dict)
    return;
  for (const auto& kind : kinds) {
    Val names;
    if (dict_get(resources, kind.key, &names) != Find::found || !s.resolve(&names) || names.kind() != ValueKind::dict)
      continue;
    const std::string_view b = names.span;
    size_t prefix = std::strlen(kind.prefix);
    pdfread::DictIter iter = pdfread::dict_begin(b, names.value);
    Value key;
    Value value;
    while (pdfread::dict_next(&iter, &key, &value)) {
      size_t pos = key.start + 1;
      if (key.end - pos <= prefix || b.compare(pos, prefix, kind.prefix) != 0) continue;
      pos += prefix;
      long n = 0;
      int digits = 0;
      while (pos < key.end && b[pos] >= '0' && b[pos] <= '9' && digits < 10) {
        n = n * 10 + (b[pos++] - '0');
        ++digits;
      }
      // Names with ten digits and more cannot meet the small numbers of the
      // new resources.
      if (digits == 0 || digits > 9) continue;
      if (n >= *kind.offset) *kind.offset = static_cast<int>(n + 1);
    }
  }
}

// Walks the old page tree below node: every node without "/Kids" is a page.
bool tree_walk(Scanner& s, const Val& node, int depth, long* pages) {
  if (depth > kMaxTreeDepth) return false;
  resources_scan(s, node);
  Val kids;
  Find found = dict_get(node, "Kids", &kids);
  if (found == Find::malformed) return false;
  if (found == Find::absent) {
    ++*pages;
    return true;
  }
  if (!s.resolve(&kids) || kids.kind() != ValueKind::array) return false;
  const std::string_view b = kids.span;
  size_t pos = kids.value.start + 1;
  for (;;) {
    pos = skip_white(b, pos);
    if (pos + 1 >= kids.value.end) break;  // at the closing "]"
    Value kid;
    Val child;
    if (!pdfread::value_read(b, pos, &kid) || kid.kind != ValueKind::ref) return false;
    long number = static_cast<long>(kid.number);
    if (!s.visit(number) || !s.object_read(number, &child) || child.kind() != ValueKind::dict) return false;
    if (!tree_walk(s, child, depth + 1, pages)) return false;
    pos = kid.end;
  }
  return true;
}

// "M.N" at text (one digit each) as 10 * M + N, else 0.
int version_parse(const char* text, size_t length) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (length < 3 || !digit(text[0]) || text[1] != '.' || !digit(text[2])) return 0;
  if (length > 3 && digit(text[3])) return 0;
  return 10 * (text[0] - '0') + (text[2] - '0');
}

// The version the file declares: the header's, or the catalog's
// "/Version" when that is later.
bool catalog_version_read(Scanner& s, PdfAppend* app, const Val& catalog) {
  const std::string_view b = s.file;
  int version = b.size() > 8 && b.substr(0, 5) == "%PDF-" ? version_parse(b.data() + 5, b.size() - 5) : 0;
  Val value;
  Find found = dict_get(catalog, "Version", &value);
  if (found == Find::malformed) return false;
  if (found == Find::found && value.kind() == ValueKind::name) {
    int named = version_parse(value.span.data() + value.value.start + 1, value.value.end - value.value.start - 1);
    if (named > version) version = named;
  }
  app->old_version = version;
  return true;
}

// Catalog, page-tree root (kept as text for their new versions) and the
// walk of the old tree.
bool page_tree_read(Scanner& s, PdfAppend* app, Val* catalog) {
  PdfDoc* doc = s.doc();
  Val value;
  pdfread::ObjectAt at;
  if (!s.object_read(app->catalog.number, catalog, &at) || catalog->kind() != ValueKind::dict ||
      static_cast<long>(at.generation) != app->catalog.generation)
    return false;
  if (!catalog_version_read(s, app, *catalog) ||
      !dict_capture(s, *catalog, app->catalog.number, app->catalog.generation, &app->catalog))
    return false;
  // The new subtree names the root as "/Parent N 0 R".
  if (dict_get(*catalog, "Pages", &value) != Find::found || value.kind() != ValueKind::ref ||
      value.value.generation != 0)
    return false;
  app->root_number = static_cast<long>(value.value.number);
  if (app->root_number == app->catalog.number) return false;

  Val root;
  if (!s.object_read(app->root_number, &root, &at) || root.kind() != ValueKind::dict || at.generation != 0)
    return false;
  Val count;
  Val kids;
  if (dict_get(root, "Count", &count) != Find::found || count.kind() != ValueKind::integer || count.value.number < 0)
    return false;
  if (dict_get(root, "Kids", &kids) != Find::found) return false;
  Val kids_array = kids;
  if (!s.resolve(&kids_array) || kids_array.kind() != ValueKind::array) return false;
  if (!dict_capture(s, root, app->root_number, 0, &app->pages)) return false;

  size_t body_length = kids_array.value.end - kids_array.value.start - 2;
  app->kids_body = static_cast<char*>(doc_alloc(doc, body_length + 1));
  if (!app->kids_body) return false;
  std::memcpy(app->kids_body, kids_array.span.data() + kids_array.value.start + 1, body_length);
  app->kids_body[body_length] = '\0';
  app->kids_body_length = body_length;

  long pages = 0;
  if (!s.visit(app->root_number) || !tree_walk(s, root, 0, &pages)) return false;
  app->old_page_count = pages;
  return true;
}

// An object the update may write a new version of: generation 0, a
// dictionary, and not read before as any other part of the file.
bool fresh_dict_read(Scanner& s, const Val& reference, Val* dict) {
  if (reference.kind() != ValueKind::ref || reference.value.generation != 0) return false;
  long number = static_cast<long>(reference.value.number);
  if (s.was_read(number)) return false;
  pdfread::ObjectAt at;
  return s.object_read(number, dict, &at) && at.generation == 0 && dict->kind() == ValueKind::dict;
}

// The catalog's outline: its root, and the top-level item the new items
// join (the last one, or the first in front mode). An outline that cannot
// be followed this way is left as it is.
void outline_read(Scanner& s, PdfAppend* app, const Val& catalog) {
  Val reference;
  Find found = dict_get(catalog, "Outlines", &reference);
  if (found == Find::absent || (found == Find::found && reference.kind() == ValueKind::null)) {
    app->outline_state = PDF_OLD_NONE;
    return;
  }
  app->outline_state = PDF_OLD_UNUSABLE;
  Val root;
  if (found != Find::found || !fresh_dict_read(s, reference, &root)) return;
  Val first;
  Val last;
  Find has_first = dict_get(root, "First", &first);
  Find has_last = dict_get(root, "Last", &last);
  if (has_first == Find::malformed || has_last == Find::malformed || has_first != has_last) return;
  if (has_first == Find::found) {
    const Val& end_ref = app->mode == 0 ? first : last;
    Val end;
    if (first.kind() != ValueKind::ref || last.kind() != ValueKind::ref || !fresh_dict_read(s, end_ref, &end)) return;
    if (!dict_capture(s, end, static_cast<long>(end_ref.value.number), 0, &app->outline_end)) return;
  }
  Val count;
  if (dict_get(root, "Count", &count) == Find::found && count.kind() != ValueKind::integer) return;
  if (!dict_capture(s, root, static_cast<long>(reference.value.number), 0, &app->outline_root)) return;
  app->outline_state = PDF_OLD_USABLE;
}

// The catalog's XMP metadata: a stream in the file, uncompressed or Flate,
// kept decoded for its new version.
void metadata_read(Scanner& s, PdfAppend* app, const Val& catalog) {
  const std::string_view b = s.file;
  Val reference;
  Find found = dict_get(catalog, "Metadata", &reference);
  if (found == Find::absent || (found == Find::found && reference.kind() == ValueKind::null)) return;
  app->metadata_state = PDF_OLD_UNUSABLE;
  if (found != Find::found || reference.kind() != ValueKind::ref) return;
  long number = static_cast<long>(reference.value.number);
  Val dict;
  pdfread::ObjectAt at;
  if (s.was_read(number) || !s.object_read(number, &dict, &at) || at.compressed ||
      at.generation != reference.value.generation || dict.kind() != ValueKind::dict)
    return;
  pdfread::ObjectLayout layout;
  auto length_lookup = [&s](int64_t length_number, int64_t length_generation, int64_t* length) {
    Val value;
    pdfread::ObjectAt length_at;
    if (!s.object_read(static_cast<long>(length_number), &value, &length_at) ||
        static_cast<int64_t>(length_at.generation) != length_generation || value.kind() != ValueKind::integer)
      return false;
    *length = value.value.number;
    return true;
  };
  if (!pdfread::object_parse(b, at.header, length_lookup, &layout) || !layout.is_stream) return;
  std::string_view data = b.substr(layout.data_begin, layout.data_end - layout.data_begin);
  std::string xml;
  if (pdfread::stream_decode(b, dict.value, data, kMaxMetadata, &xml) != pdfread::DecodeStatus::ok) return;
  app->metadata = static_cast<char*>(doc_alloc(s.doc(), xml.size() + 1));
  if (!app->metadata) return;
  std::memcpy(app->metadata, xml.data(), xml.size());
  app->metadata[xml.size()] = '\0';
  app->metadata_length = xml.size();
  app->metadata_number = number;
  app->metadata_generation = static_cast<long>(at.generation);
  app->metadata_state = PDF_OLD_USABLE;
}

}  // namespace

bool append_scan(PdfDoc* doc, const unsigned char* bytes, size_t size, PdfAppend* app) {
  if (!bytes || size < 8 || size > 0x7FFFFFFFul) return false;
  Scanner s(doc, bytes, size);
  if (!xref_chain_read(s, app)) return false;
  s.objects_begin();
  // New numbers start above every number in use, whatever "/Size" said.
  if (s.table.highest_in_use > app->highest_old) app->highest_old = static_cast<long>(s.table.highest_in_use);
  if (app->info_number > app->highest_old) app->highest_old = app->info_number;
  Val catalog;
  if (!page_tree_read(s, app, &catalog)) return false;
  bool reusable = info_reusable(s, app->info_number);
  info_read(s, app, reusable);
  if (!reusable) app->info_number = 0;
  outline_read(s, app, catalog);
  metadata_read(s, app, catalog);
  app->file_length = static_cast<long>(size);
  return !doc->failed;
}

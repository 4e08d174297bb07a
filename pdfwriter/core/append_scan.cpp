// The append reader: reads just enough of an existing PDF to continue it by
// an incremental update. It follows the cross-reference chain from the last
// "startxref", takes the catalog, the information values and the page-tree
// root from it, and walks the old page tree to count the pages and to find
// the resource names already in use. Anything it cannot read safely (cross-
// reference streams, encryption, broken references, offsets outside the
// file, cycles) makes it fail, so that nothing is ever written to such a file.
#include <cstring>
#include <string>

#include "pdfwriter/core/append.h"
#include "pdfwriter/core/append_syntax.h"

namespace {

constexpr long kMaxObjects = 8388607;  // the highest object number PDF allows
constexpr long kOffsetsInitial = 10240;
constexpr long kOffsetUnknown = -1;
constexpr long kOffsetFree = -2;       // a free entry: the object does not exist
constexpr int kMaxSections = 4096;     // cross-reference sections in one chain
constexpr int kMaxTreeDepth = 256;
constexpr size_t kStartxrefWindow = 1024;

// Reader state over the bytes of the existing file.
class Scanner {
 public:
  Scanner(PdfDoc* doc, const unsigned char* data, size_t size) : file{data, size}, doc_(doc) {}
  ~Scanner() {
    if (offsets_) doc_free(doc_, offsets_);
    if (marks_) doc_free(doc_, marks_);
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  PdfDoc* doc() const { return doc_; }

  // Offset of an object from the newest section that lists it.
  bool offset_store(long number, long offset) {
    if (number < 0 || number > kMaxObjects) return false;
    if (number >= capacity_) {
      if (marks_) return false;  // objects are read only after the whole chain
      long capacity = capacity_ ? capacity_ * (number / capacity_ + 1) : kOffsetsInitial;
      while (capacity <= number) capacity *= 2;
      auto* grown = static_cast<long*>(doc_realloc(doc_, offsets_, static_cast<size_t>(capacity) * sizeof(long)));
      if (!grown) return false;
      for (long i = capacity_; i < capacity; ++i) grown[i] = kOffsetUnknown;
      offsets_ = grown;
      capacity_ = capacity;
    }
    if (offsets_[number] == kOffsetUnknown) offsets_[number] = offset;
    return true;
  }

  // The value of indirect object `number`: its entry must point inside the
  // file at "number generation obj". header receives the position of the
  // object number.
  bool object_read(long number, PdfValue* value, size_t* header = nullptr, long* generation = nullptr) {
    if (number <= 0 || number >= capacity_ || !marks_ensure()) return false;
    marks_[number] |= kMarkRead;
    long offset = offsets_[number];
    if (offset < 0 || static_cast<size_t>(offset) >= file.size) return false;
    size_t pos = static_cast<size_t>(offset);
    while (pos < file.size && syntax_is_space(file.data[pos])) ++pos;
    size_t start = pos;
    long long read_number = 0;
    long long read_generation = 0;
    if (!syntax_digits(file, pos, &read_number, &pos) || read_number != number) return false;
    pos = syntax_skip_space(file, pos);
    if (!syntax_digits(file, pos, &read_generation, &pos) || read_generation > 65535) return false;
    pos = syntax_skip_space(file, pos);
    if (!syntax_word_at(file, pos, "obj")) return false;
    if (!syntax_value(file, pos + 3, value) || value->kind == PDF_VALUE_KEYWORD) return false;
    if (header) *header = start;
    if (generation) *generation = static_cast<long>(read_generation);
    return true;
  }

  // Replaces a reference by the value it refers to (one level).
  bool resolve(PdfValue* value) {
    if (value->kind != PDF_VALUE_REF) return true;
    return object_read(static_cast<long>(value->number), value);
  }

  // Marks a page-tree node as seen; false when it was seen before (a cycle
  // or a node shared by two parents).
  bool visit(long number) {
    if (number <= 0 || number >= capacity_ || !marks_ensure() || (marks_[number] & kMarkNode)) return false;
    marks_[number] |= kMarkNode;
    return true;
  }

  // Whether an object was read so far (as a tree node, kids array,
  // resources, ...).
  bool was_read(long number) const { return number > 0 && number < capacity_ && marks_ && marks_[number]; }

  const PdfBytes file;
  long highest_in_use = 0;

 private:
  PdfDoc* doc_;
  long* offsets_ = nullptr;
  long capacity_ = 0;
  unsigned char* marks_ = nullptr;  // per object number: kMark... bits

  static constexpr unsigned char kMarkRead = 1;
  static constexpr unsigned char kMarkNode = 2;

  // The offset table is complete once the chain is read; the marks cover it.
  bool marks_ensure() {
    if (!marks_) marks_ = static_cast<unsigned char*>(doc_zalloc(doc_, static_cast<size_t>(capacity_)));
    return marks_ != nullptr;
  }
};

bool lower_equal(const unsigned char* bytes, const char* word, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = bytes[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// The offset after the last "startxref" in the last 1024 bytes.
bool startxref_find(const PdfBytes& b, long* offset) {
  const size_t length = 9;
  if (b.size < length) return false;
  size_t lowest = b.size > kStartxrefWindow ? b.size - kStartxrefWindow : 0;
  for (size_t i = b.size - length + 1; i-- > lowest;) {
    if (!lower_equal(b.data + i, "startxref", length)) continue;
    size_t pos = i + length;
    while (pos < b.size && syntax_is_space(b.data[pos])) ++pos;
    long long value = 0;
    if (!syntax_digits(b, pos, &value, &pos) || static_cast<unsigned long long>(value) >= b.size) return false;
    *offset = static_cast<long>(value);
    return true;
  }
  return false;
}

// One cross-reference section at offset: its subsections into the offset
// table, and its trailer dictionary.
bool xref_section_read(Scanner& s, long offset, PdfValue* trailer) {
  const PdfBytes& b = s.file;
  size_t pos = static_cast<size_t>(offset);
  while (pos < b.size && syntax_is_space(b.data[pos])) ++pos;
  if (!syntax_word_at(b, pos, "xref")) return false;  // a cross-reference stream, or no table at all
  pos += 4;
  for (;;) {
    pos = syntax_skip_space(b, pos);
    if (syntax_word_at(b, pos, "trailer")) {
      pos += 7;
      break;
    }
    long long first = 0;
    if (!syntax_digits(b, pos, &first, &pos)) return false;
    if (pos < b.size && b.data[pos] == '.') ++pos;
    pos = syntax_skip_space(b, pos);
    // The entry count. A writer that forgot the line end after it runs the
    // first 10-digit offset on: the last 10 digits of a longer run are that
    // offset.
    size_t run_end = pos;
    while (run_end < b.size && b.data[run_end] >= '0' && b.data[run_end] <= '9') ++run_end;
    size_t count_digits = run_end - pos;
    if (count_digits == 0) return false;
    if (count_digits > 10) count_digits -= 10;
    if (count_digits > 9) return false;
    long long count = 0;
    for (size_t i = 0; i < count_digits; ++i) count = count * 10 + (b.data[pos + i] - '0');
    pos += count_digits;
    // Every entry takes at least six bytes; more entries than that cannot fit.
    if (count > static_cast<long long>((b.size - pos) / 6 + 1) || first + count - 1 > kMaxObjects) return false;

    for (long long i = 0; i < count; ++i) {
      long long entry_offset = 0;
      long long generation = 0;
      pos = syntax_skip_space(b, pos);
      if (!syntax_digits(b, pos, &entry_offset, &pos)) return false;
      pos = syntax_skip_space(b, pos);
      if (!syntax_digits(b, pos, &generation, &pos)) return false;
      pos = syntax_skip_space(b, pos);
      bool in_use = syntax_word_at(b, pos, "n");
      if (!in_use && !syntax_word_at(b, pos, "f")) return false;
      pos += 1;
      long number = static_cast<long>(first + i);
      if (in_use) {
        if (!s.offset_store(number, static_cast<long>(entry_offset))) return false;
        if (number > s.highest_in_use) s.highest_in_use = number;
      } else if (!s.offset_store(number, kOffsetFree)) {
        return false;
      }
    }
  }
  return syntax_value(b, pos, trailer) && trailer->kind == PDF_VALUE_DICT;
}

// Follows the chain of cross-reference sections from the newest one and
// takes the trailer keys.
bool xref_chain_read(Scanner& s, PdfAppend* app) {
  const PdfBytes& b = s.file;
  long next = 0;
  if (!startxref_find(b, &next)) return false;
  app->old_startxref = next;
  long seen[kMaxSections];
  int sections = 0;
  bool root_seen = false;
  bool info_seen = false;
  for (;;) {
    for (int i = 0; i < sections; ++i)
      if (seen[i] == next) return false;  // a "/Prev" loop
    if (sections == kMaxSections) return false;
    seen[sections++] = next;

    PdfValue trailer;
    PdfValue value;
    if (!xref_section_read(s, next, &trailer)) return false;
    // A file that also has a cross-reference stream keeps objects where a
    // table reader cannot see them.
    if (syntax_dict_find(b, trailer, "XRefStm", &value) != PDF_FIND_ABSENT) return false;
    int found = syntax_dict_find(b, trailer, "Encrypt", &value);
    if (found == PDF_FIND_MALFORMED || (found == PDF_FIND_FOUND && value.kind != PDF_VALUE_NULL)) return false;
    if (sections == 1) {
      if (syntax_dict_find(b, trailer, "Size", &value) != PDF_FIND_FOUND || value.kind != PDF_VALUE_INTEGER ||
          value.number < 1 || value.number > kMaxObjects + 1)
        return false;
      app->highest_old = static_cast<long>(value.number - 1);
    }
    if (!root_seen && syntax_dict_find(b, trailer, "Root", &value) == PDF_FIND_FOUND) {
      if (value.kind != PDF_VALUE_REF) return false;
      root_seen = true;
      app->catalog_number = static_cast<long>(value.number);
      app->catalog_generation = value.generation;
    }
    if (!info_seen && syntax_dict_find(b, trailer, "Info", &value) == PDF_FIND_FOUND) {
      info_seen = true;
      if (value.kind == PDF_VALUE_REF) app->info_number = static_cast<long>(value.number);
    }
    found = syntax_dict_find(b, trailer, "Prev", &value);
    if (found == PDF_FIND_ABSENT) break;
    if (found != PDF_FIND_FOUND || value.kind != PDF_VALUE_INTEGER ||
        static_cast<unsigned long long>(value.number) >= b.size)
      return false;
    next = static_cast<long>(value.number);
  }
  return root_seen;
}

// The update writes the new information dictionary under the old number
// only when that number holds a plain dictionary that nothing else of the
// file uses (no "/Type", no stream, not read as part of the page tree);
// otherwise a fresh number is used and the old object stays as it was (its
// values are carried all the same).
bool info_reusable(Scanner& s, long number) {
  PdfValue info;
  PdfValue type;
  if (number == 0 || s.was_read(number) || !s.object_read(number, &info) || info.kind != PDF_VALUE_DICT) return false;
  if (syntax_dict_find(s.file, info, "Type", &type) != PDF_FIND_ABSENT) return false;
  return !syntax_word_at(s.file, syntax_skip_space(s.file, info.end), "stream");
}

// Old information values go into the document's slots, where a later
// info_set replaces them.
void info_read(Scanner& s, PdfAppend* app) {
  static const struct {
    const char* key;
    int slot;
  } keys[] = {{"Title", PDF_INFO_TITLE},       {"Author", PDF_INFO_AUTHOR},   {"Subject", PDF_INFO_SUBJECT},
              {"Keywords", PDF_INFO_KEYWORDS}, {"Creator", PDF_INFO_CREATOR}, {"Producer", PDF_INFO_PRODUCER}};
  PdfValue info;
  if (!app->info_number || !s.object_read(app->info_number, &info) || info.kind != PDF_VALUE_DICT) return;
  PdfDoc* doc = s.doc();
  for (const auto& entry : keys) {
    PdfValue value;
    if (syntax_dict_find(s.file, info, entry.key, &value) != PDF_FIND_FOUND || !s.resolve(&value)) continue;
    std::string raw;
    if (!syntax_string_decode(s.file, value, &raw)) continue;
    std::string text = syntax_text_to_utf8(raw);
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
void resources_scan(Scanner& s, const PdfValue& node) {
  PdfDoc* doc = s.doc();
  const struct {
    const char* key;
    const char* prefix;
    int* offset;
  } kinds[] = {{"Font", "F", &doc->font_name_offset},
               {"ColorSpace", "CS", &doc->colorspace_name_offset},
               {"Pattern", "P", &doc->pattern_name_offset},
               {"XObject", "I", &doc->xobject_name_offset}};
  const PdfBytes& b = s.file;
  PdfValue resources;
  if (syntax_dict_find(b, node, "Resources", &resources) != PDF_FIND_FOUND || !s.resolve(&resources) ||
      resources.kind != PDF_VALUE_DICT)
    return;
  for (const auto& kind : kinds) {
    PdfValue names;
    if (syntax_dict_find(b, resources, kind.key, &names) != PDF_FIND_FOUND || !s.resolve(&names) ||
        names.kind != PDF_VALUE_DICT)
      continue;
    size_t prefix = std::strlen(kind.prefix);
    PdfDictIter iter = syntax_dict_begin(b, names);
    PdfValue key;
    PdfValue value;
    while (syntax_dict_next(&iter, &key, &value)) {
      size_t pos = key.start + 1;
      if (key.end - pos <= prefix || std::memcmp(b.data + pos, kind.prefix, prefix) != 0) continue;
      pos += prefix;
      long n = 0;
      int digits = 0;
      while (pos < key.end && b.data[pos] >= '0' && b.data[pos] <= '9' && digits < 10) {
        n = n * 10 + (b.data[pos++] - '0');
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
bool tree_walk(Scanner& s, const PdfValue& node, int depth, long* pages) {
  if (depth > kMaxTreeDepth) return false;
  const PdfBytes& b = s.file;
  resources_scan(s, node);
  PdfValue kids;
  int found = syntax_dict_find(b, node, "Kids", &kids);
  if (found == PDF_FIND_MALFORMED) return false;
  if (found == PDF_FIND_ABSENT) {
    ++*pages;
    return true;
  }
  if (!s.resolve(&kids) || kids.kind != PDF_VALUE_ARRAY) return false;
  size_t pos = kids.start + 1;
  for (;;) {
    pos = syntax_skip_space(b, pos);
    if (pos + 1 >= kids.end) break;  // at the closing "]"
    PdfValue kid;
    PdfValue child;
    if (!syntax_value(b, pos, &kid) || kid.kind != PDF_VALUE_REF) return false;
    long number = static_cast<long>(kid.number);
    if (!s.visit(number) || !s.object_read(number, &child) || child.kind != PDF_VALUE_DICT) return false;
    if (!tree_walk(s, child, depth + 1, pages)) return false;
    pos = kid.end;
  }
  return true;
}

// "1.N" at text (N one digit) as 10 + N, else 0.
int version_parse(const unsigned char* text, size_t length) {
  if (length < 3 || text[0] != '1' || text[1] != '.' || text[2] < '0' || text[2] > '9') return 0;
  if (length > 3 && text[3] >= '0' && text[3] <= '9') return 0;
  return 10 + (text[2] - '0');
}

// The version the file declares, and the catalog kept as text with the
// place of its "/Version" value, so that an update that needs a later
// version can say so.
bool catalog_version_read(Scanner& s, PdfAppend* app, const PdfValue& catalog, size_t header) {
  const PdfBytes& b = s.file;
  int version = b.size > 8 && std::memcmp(b.data, "%PDF-", 5) == 0 ? version_parse(b.data + 5, b.size - 5) : 0;
  PdfValue value;
  int found = syntax_dict_find(b, catalog, "Version", &value);
  if (found == PDF_FIND_MALFORMED) return false;
  size_t start = catalog.start + 2;  // behind "<<"
  size_t end = start;
  if (found == PDF_FIND_FOUND && value.kind == PDF_VALUE_NAME) {
    int named = version_parse(b.data + value.start + 1, value.end - value.start - 1);
    if (named > version) version = named;
    start = value.start;
    end = value.end;
  }
  app->old_version = version;
  size_t last = catalog.end;
  while (last + 6 <= b.size && std::memcmp(b.data + last, "endobj", 6) != 0) ++last;
  if (last + 6 > b.size) return false;
  last += 6;
  app->catalog_length = last - header;
  app->catalog_text = static_cast<char*>(doc_alloc(s.doc(), app->catalog_length + 1));
  if (!app->catalog_text) return false;
  std::memcpy(app->catalog_text, b.data + header, app->catalog_length);
  app->catalog_text[app->catalog_length] = '\0';
  app->version_start = start - header;
  app->version_end = end - header;
  return true;
}

// Catalog, page-tree root (kept as text with the places the update
// rewrites) and the walk of the old tree.
bool page_tree_read(Scanner& s, PdfAppend* app) {
  PdfDoc* doc = s.doc();
  const PdfBytes& b = s.file;
  PdfValue catalog;
  PdfValue value;
  long generation = 0;
  size_t catalog_header = 0;
  if (!s.object_read(app->catalog_number, &catalog, &catalog_header, &generation) ||
      catalog.kind != PDF_VALUE_DICT || generation != app->catalog_generation)
    return false;
  if (!catalog_version_read(s, app, catalog, catalog_header)) return false;
  // The new subtree names the root as "/Parent N 0 R".
  if (syntax_dict_find(b, catalog, "Pages", &value) != PDF_FIND_FOUND || value.kind != PDF_VALUE_REF ||
      value.generation != 0)
    return false;
  app->root_number = static_cast<long>(value.number);
  if (app->root_number == app->catalog_number) return false;

  PdfValue root;
  size_t header = 0;
  if (!s.object_read(app->root_number, &root, &header, &generation) || root.kind != PDF_VALUE_DICT ||
      generation != 0)
    return false;
  PdfValue count;
  PdfValue kids;
  if (syntax_dict_find(b, root, "Count", &count) != PDF_FIND_FOUND || count.kind != PDF_VALUE_INTEGER) return false;
  if (syntax_dict_find(b, root, "Kids", &kids) != PDF_FIND_FOUND) return false;
  PdfValue kids_array = kids;
  if (!s.resolve(&kids_array) || kids_array.kind != PDF_VALUE_ARRAY) return false;

  // The root's text runs to the end of the first "endobj" after its value.
  size_t end = root.end;
  while (end + 6 <= b.size && std::memcmp(b.data + end, "endobj", 6) != 0) ++end;
  if (end + 6 > b.size) return false;
  end += 6;

  app->root_length = end - header;
  app->root_text = static_cast<char*>(doc_alloc(doc, app->root_length + 1));
  size_t body_length = kids_array.end - kids_array.start - 2;
  app->kids_body = static_cast<char*>(doc_alloc(doc, body_length + 1));
  if (!app->root_text || !app->kids_body) return false;
  std::memcpy(app->root_text, b.data + header, app->root_length);
  app->root_text[app->root_length] = '\0';
  std::memcpy(app->kids_body, b.data + kids_array.start + 1, body_length);
  app->kids_body[body_length] = '\0';
  app->kids_body_length = body_length;
  app->count_start = count.start - header;
  app->count_end = count.end - header;
  app->kids_start = kids.start - header;
  app->kids_end = kids.end - header;

  long pages = 0;
  if (!s.visit(app->root_number) || !tree_walk(s, root, 0, &pages)) return false;
  app->old_page_count = pages;
  return true;
}

}  // namespace

bool append_scan(PdfDoc* doc, const unsigned char* bytes, size_t size, PdfAppend* app) {
  if (!bytes || size < 8 || size > 0x7FFFFFFFul) return false;
  Scanner s(doc, bytes, size);
  if (!xref_chain_read(s, app)) return false;
  // New numbers start above every number in use, whatever "/Size" said.
  if (s.highest_in_use > app->highest_old) app->highest_old = s.highest_in_use;
  if (app->info_number > app->highest_old) app->highest_old = app->info_number;
  if (!page_tree_read(s, app)) return false;
  bool reusable = info_reusable(s, app->info_number);
  info_read(s, app);
  if (!reusable) app->info_number = 0;
  app->file_length = static_cast<long>(size);
  return !doc->failed;
}

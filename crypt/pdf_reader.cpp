// Reads a whole PDF into the object list: header, the cross-reference chain
// (newest section first, following /Prev), the trailer's values, every
// object's text and, for an encrypted file, its encryption dictionary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

#include "crypt/pdf_document.h"
#include "crypt/pdf_syntax.h"
#include "pdfread/xref.h"

namespace cryvelt {

namespace {

constexpr size_t kHeaderWindow = 1024;  // the header and the end marker are looked for this close

Status read_version(std::string_view data, double* version) {
  if (!pdfread::bytes_at(data, 0, "%PDF-")) return Status::not_pdf;
  size_t limit = std::min(data.size(), kHeaderWindow);
  size_t end = 5;
  while (end < limit && data[end] != ' ' && data[end] != '\t' && data[end] != '\n' && data[end] != '\r') end++;
  const char* first = data.data() + 5;
  const char* last = data.data() + end;
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
  if (ec != std::errc() || ptr != last || !(v >= 1.0 && v < 10.0)) return Status::unsupported_version;
  *version = v;
  return Status::ok;
}

Status read_startxref(std::string_view data, uint64_t* offset) {
  size_t eof = pdfread::eof_marker_find(data);
  if (eof == std::string_view::npos) return Status::no_trailer;
  switch (pdfread::startxref_find(data, eof, offset)) {
    case pdfread::XrefStatus::ok:
      return Status::ok;
    case pdfread::XrefStatus::no_startxref:
      return Status::no_trailer;
    default:
      return Status::malformed;
  }
}

// Values gathered over the trailers; the newest trailer that has a key wins.
struct TrailerValues {
  bool have_root = false, have_info = false, have_encrypt = false, have_id = false;
  int64_t size = 0;
};

// Signed 32-bit /P; some writers put it as the unsigned value.
bool permissions_value(int64_t raw, int32_t* p) {
  if (raw >= 2147483648LL && raw <= 4294967295LL) raw -= 4294967296LL;
  if (raw < INT32_MIN || raw > INT32_MAX) return false;
  *p = static_cast<int32_t>(raw);
  return true;
}

// Reads the encryption dictionary that begins at `pos` ("<<").
void read_encryption(std::string_view s, size_t pos, EncryptionValues* e) {
  std::string_view v;
  std::string_view name;
  int64_t number = 0;
  *e = EncryptionValues{};
  if (dict_find(s, pos, "/Filter", &v) && value_name(v, &name)) e->filter = std::string(name);
  if (dict_find(s, pos, "/V", &v) && value_integer(v, &number)) e->v = number;
  if (dict_find(s, pos, "/R", &v) && value_integer(v, &number)) e->r = number;
  if (dict_find(s, pos, "/Length", &v) && value_integer(v, &number)) e->length = number;
  if (!dict_find(s, pos, "/P", &v) || !value_integer(v, &number) || !permissions_value(number, &e->p)) return;
  if (!dict_find(s, pos, "/O", &v) || !value_string(v, &e->o)) return;
  if (!dict_find(s, pos, "/U", &v) || !value_string(v, &e->u)) return;
  e->found = true;
}

// The values of one trailer dictionary [dict, end); the chain reader has
// checked /Size, /Prev and /XRefStm.
Status read_trailer(std::string_view data, size_t dict, size_t end, PdfDocument* doc, TrailerValues* t) {
  std::string_view trailer = data.substr(0, end);  // keeps lookups inside this dictionary
  std::string_view v;
  int64_t number = 0, generation = 0;

  if (dict_find(trailer, dict, "/Size", &v) && value_integer(v, &number)) t->size = std::max(t->size, number);
  if (!t->have_root && dict_find(trailer, dict, "/Root", &v)) {
    if (!value_reference(v, &number, &generation)) return Status::malformed;
    doc->root = number;
    doc->root_generation = static_cast<int>(std::min<int64_t>(generation, 65535));
    t->have_root = true;
  }
  if (!t->have_info && dict_find(trailer, dict, "/Info", &v)) {
    if (value_reference(v, &number, &generation)) {
      doc->info = number;
      doc->info_generation = static_cast<int>(std::min<int64_t>(generation, 65535));
    }
    t->have_info = true;
  }
  if (!t->have_encrypt && dict_find(trailer, dict, "/Encrypt", &v)) {
    t->have_encrypt = true;
    if (!value_is_null(v)) {
      doc->encrypted = true;
      size_t value_pos = static_cast<size_t>(v.data() - data.data());
      if (value_reference(v, &number, &generation)) {
        doc->encrypt_number = number;
      } else if (pdfread::bytes_at(data, value_pos, "<<")) {
        read_encryption(trailer, value_pos, &doc->encryption);
      }
    }
  }
  if (!t->have_id && dict_find(trailer, dict, "/ID", &v)) {
    std::string id;
    if (value_first_string(v, &id)) doc->file_id = std::move(id);
    t->have_id = true;
  }
  return Status::ok;
}

Status status_of(pdfread::XrefStatus st) {
  switch (st) {
    case pdfread::XrefStatus::ok:
      return Status::ok;
    case pdfread::XrefStatus::unsupported:
      return Status::unsupported_xref;
    case pdfread::XrefStatus::no_startxref:
      return Status::no_trailer;
    case pdfread::XrefStatus::out_of_memory:
      return Status::out_of_memory;
    default:
      return Status::malformed;
  }
}

// The cross-reference chain into the object list (free entries keep their
// type and no text) and the trailers' values, newest first.
Status read_xref_chain(std::string_view data, uint64_t offset, PdfDocument* doc) {
  pdfread::XrefTable table;
  Status st = status_of(pdfread::xref_read(data, offset, &table));
  if (st != Status::ok) return st;
  // Objects of object streams are not read into the object list yet.
  for (const pdfread::XrefSection& section : table.sections)
    if (section.kind == pdfread::SectionKind::stream || section.xref_stm != 0) return Status::unsupported_xref;
  TrailerValues t;
  for (const pdfread::Value& trailer : table.trailers)
    if ((st = read_trailer(data, trailer.start, trailer.end, doc, &t)) != Status::ok) return st;
  if (!t.have_root) return Status::malformed;
  uint64_t count = std::max<uint64_t>(table.entries.size(), static_cast<uint64_t>(t.size));
  if (count > std::min<uint64_t>(kMaxObjects, data.size())) return Status::malformed;
  doc->objects.resize(count);
  for (size_t i = 0; i < table.entries.size(); i++) {
    const pdfread::XrefEntry& entry = table.entries[i];
    if (entry.kind == pdfread::EntryKind::unlisted) continue;
    PdfObject& record = doc->objects[i];
    record.listed = true;
    record.offset = static_cast<int64_t>(entry.offset);
    record.generation = static_cast<int>(entry.generation);
    record.type = entry.kind == pdfread::EntryKind::in_use ? 'n' : 'f';
  }
  return Status::ok;
}

bool object_readable(const PdfDocument& doc, int64_t number) {
  return number >= 0 && static_cast<uint64_t>(number) < doc.objects.size() &&
         !doc.objects[static_cast<size_t>(number)].text.empty();
}

Status read_objects(std::string_view data, PdfDocument* doc) {
  auto lookup = [&](int64_t number, int64_t generation, int64_t* length) {
    if (number < 0 || static_cast<uint64_t>(number) >= doc->objects.size()) return false;
    const PdfObject& r = doc->objects[static_cast<size_t>(number)];
    if (r.type != 'n' || r.offset <= 0 || static_cast<uint64_t>(r.offset) >= data.size()) return false;
    return object_integer(data, static_cast<size_t>(r.offset), number, generation, length);
  };
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t i = 0; i < doc->objects.size(); i++) {
    PdfObject& r = doc->objects[i];
    // Free entries hold the next free number, not an offset: they have no text.
    if (r.type != 'n' || r.offset <= 0) continue;
    if (static_cast<uint64_t>(r.offset) >= data.size()) return Status::malformed;
    ObjectLayout layout;
    if (!object_parse(data, static_cast<size_t>(r.offset), lookup, &layout)) return Status::malformed;
    if (layout.number != static_cast<int64_t>(i) || layout.generation != r.generation) return Status::malformed;
    spans.emplace_back(layout.begin, layout.end);
  }
  // Two objects never share bytes; overlapping offsets would copy parts of
  // the file many times over.
  std::vector<std::pair<size_t, size_t>> sorted = spans;
  std::sort(sorted.begin(), sorted.end());
  for (size_t k = 1; k < sorted.size(); k++)
    if (sorted[k].first < sorted[k - 1].second) return Status::malformed;
  size_t k = 0;
  for (auto& r : doc->objects) {
    if (r.type != 'n' || r.offset <= 0) continue;
    r.text.assign(data.substr(spans[k].first, spans[k].second - spans[k].first));
    k++;
  }
  return Status::ok;
}

}  // namespace

Status pdf_parse(std::string_view data, PdfDocument* doc) {
  *doc = PdfDocument{};
  Status st = read_version(data, &doc->version);
  if (st != Status::ok) return st;
  uint64_t xref = 0;
  if ((st = read_startxref(data, &xref)) != Status::ok) return st;
  if ((st = read_xref_chain(data, xref, doc)) != Status::ok) return st;
  if ((st = read_objects(data, doc)) != Status::ok) return st;

  if (!object_readable(*doc, doc->root)) return Status::malformed;
  if (doc->info >= 0 && !object_readable(*doc, doc->info)) doc->info = -1;  // dangling: dropped
  if (doc->encrypted && doc->encrypt_number >= 0 && object_readable(*doc, doc->encrypt_number)) {
    const std::string& text = doc->objects[static_cast<size_t>(doc->encrypt_number)].text;
    size_t pos = 0;
    int64_t number = 0, generation = 0;
    if (object_header(text, pos, &number, &generation)) read_encryption(text, skip_white(text, pos), &doc->encryption);
  }
  return Status::ok;
}

Status pdf_load_file(const char* path, std::string* data) {
  if (!path) return Status::bad_argument;
  // Opened without blocking: opening a FIFO for reading would otherwise wait
  // for a writer forever. Only a regular file is read; a FIFO or a device
  // could block or never end.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Status::cannot_open_input;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return Status::cannot_open_input;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Status::not_regular_file;
  }
  data->clear();
  try {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        close(fd);
        return Status::cannot_open_input;
      }
      if (n == 0) break;
      data->append(buffer, static_cast<size_t>(n));
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return Status::ok;
}

}  // namespace cryvelt

/*
 * Reads back files the writer produces and extracts values from them. pdf_parse starts at the last
 * "startxref", checks that the offset there lands on an "xref" table, and confirms that each
 * 20-byte entry points at its own "N 0 obj" header. It stores each object's text up to its first
 * "endobj", then keeps the trailer. dict_int, dict_ref and dict_refs take values out of those
 * texts through key_find. ErrorRecorder gathers the reports that error_recorder finds through
 * doc->opaque, and memory_output copies the in-memory stream between start and pos.
 */
#include "core_test_util.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Only the ASCII digits count, with no locale involved.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads an unsigned decimal at text[*at], skipping blanks before it.
bool number_read(const std::string& text, size_t* at, long* value) {
  while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\n' || text[*at] == '\r')) ++*at;
  // A false result still leaves *at past the skipped blanks; no sign is accepted and no overflow
  // is checked.
  if (*at >= text.size() || !is_digit(text[*at])) return false;
  long v = 0;
  while (*at < text.size() && is_digit(text[*at])) v = v * 10 + (text[(*at)++] - '0');
  *value = v;
  return true;
}

// Position just after key when key is followed by a delimiter (so "/Count"
// does not match "/CountX").
size_t key_find(const std::string& text, const std::string& key) {
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string::npos) {
    size_t end = at + key.size();
    // A match at the very end of the text counts; a following non-alphanumeric such as '[', ' ' or
    // '/' ends the key, so "/Kids[" matches "/Kids".
    if (end >= text.size() || !std::isalnum(static_cast<unsigned char>(text[end]))) return end;
    // The search resumes after the rejected occurrence, so "/CountX /Count 3" still finds the
    // second one.
    at = end;
  }
  return std::string::npos;
}

}  // namespace

ParsedPdf pdf_parse(const std::string& bytes) {
  ParsedPdf pdf;
  pdf.bytes = bytes;
  size_t tail = bytes.rfind("startxref\n");
  if (tail == std::string::npos) {
    pdf.error = "no startxref";
    return pdf;
  }
  // 10 is the length of "startxref\n".
  size_t at = tail + 10;
  // After the offset, the rest of the file must be exactly "\n%%EOF\n"; even one trailing byte
  // fails.
  if (!number_read(bytes, &at, &pdf.xref_offset) || bytes.compare(at, std::string::npos, "\n%%EOF\n") != 0) {
    pdf.error = "bad end of file";
    return pdf;
  }
  at = static_cast<size_t>(pdf.xref_offset);
  if (bytes.compare(at, 5, "xref\n") != 0) {
    pdf.error = "startxref does not point at xref";
    return pdf;
  }
  at += 5;
  long first = -1, count = 0;
  // Only one subsection that starts at object 0 is accepted; count includes the free entry, so "0
  // 5" means objects 1 to 4.
  if (!number_read(bytes, &at, &first) || !number_read(bytes, &at, &count) || first != 0 || bytes[at] != '\n') {
    pdf.error = "bad xref subsection header";
    return pdf;
  }
  ++at;
  if (bytes.compare(at, 20, "0000000000 65535 f \n") != 0) {
    pdf.error = "bad free entry";
    return pdf;
  }
  at += 20;
  // Each in-use entry is exactly 20 bytes, so at steps by 20 with no searching.
  for (long number = 1; number < count; ++number, at += 20) {
    std::string line = bytes.substr(at, 20);
    // Generation 00000 and type 'n' are fixed, and a blank comes before the newline.
    bool shaped = line.size() == 20 && line.compare(10, 10, " 00000 n \n") == 0;
    for (int i = 0; i < 10 && shaped; ++i) shaped = is_digit(line[static_cast<size_t>(i)]);
    if (!shaped) {
      pdf.error = "xref line of object " + std::to_string(number) + " is not 20 bytes of the form";
      return pdf;
    }
    size_t offset = std::stoul(line.substr(0, 10));
    std::string header = std::to_string(number) + " 0 obj\n";
    if (bytes.compare(offset, header.size(), header) != 0) {
      pdf.error = "offset of object " + std::to_string(number) + " does not point at its header";
      return pdf;
    }
    // The object text runs to the first "endobj\n" after its header; the 7 keeps "endobj\n" inside
    // the stored text.
    size_t end = bytes.find("endobj\n", offset);
    if (end == std::string::npos) {
      pdf.error = "object " + std::to_string(number) + " has no endobj";
      return pdf;
    }
    pdf.objects[number] = bytes.substr(offset, end + 7 - offset);
  }
  // The trailer must follow the last entry directly.
  if (bytes.compare(at, 8, "trailer\n") != 0) {
    pdf.error = "no trailer after the xref entries";
    return pdf;
  }
  pdf.trailer = bytes.substr(at, tail - at);
  pdf.size = dict_int(pdf.trailer, "/Size");
  // A mismatch sets the error but still returns the objects that were read.
  if (pdf.size != count) pdf.error = "/Size differs from the xref entry count";
  return pdf;
}

ParsedPdf pdf_parse_file(const std::string& path) { return pdf_parse(file_read(path)); }

long dict_int(const std::string& text, const std::string& key, long fallback) {
  size_t at = key_find(text, key);
  if (at == std::string::npos) return fallback;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  long value;
  if (!number_read(text, &at, &value)) return fallback;
  return negative ? -value : value;
}

long dict_ref(const std::string& text, const std::string& key) {
  size_t at = key_find(text, key);
  long value;
  // For "/Parent 4 0 R" this yields 4; a plain value such as "/Count 5\n" gives 0 because " 0 R"
  // does not follow.
  if (at == std::string::npos || !number_read(text, &at, &value)) return 0;
  return text.compare(at, 4, " 0 R") == 0 ? value : 0;
}

std::vector<long> dict_refs(const std::string& text, const std::string& key) {
  std::vector<long> refs;
  size_t at = key_find(text, key);
  // The '[' must follow the key with no space between them, as in "/Kids[4 0 R".
  if (at == std::string::npos || text[at] != '[') return refs;
  ++at;
  long value;
  // The loop stops at the first token that is not a number followed by " 0 R"; at "]" number_read
  // fails.
  while (number_read(text, &at, &value)) {
    if (text.compare(at, 4, " 0 R") != 0) break;
    refs.push_back(value);
    at += 4;
  }
  return refs;
}

bool has_key(const std::string& text, const std::string& key) { return key_find(text, key) != std::string::npos; }

int ErrorRecorder::count(int error_class) const {
  int n = 0;
  // The comparison adds 1 for each matching report.
  for (const auto& report : reports) n += report.first == error_class;
  return n;
}

bool ErrorRecorder::has(int error_class, const std::string& message) const {
  for (const auto& report : reports)
    if (report.first == error_class && report.second == message) return true;
  return false;
}

void error_recorder(PdfDoc* doc, int error_class, const char* message) {
  auto* recorder = static_cast<ErrorRecorder*>(doc->opaque);
  // A document whose opaque value is null records nothing.
  if (recorder) recorder->reports.emplace_back(error_class, message);
}

PdfDoc* doc_create_recording(ErrorRecorder* recorder) {
  return doc_create_with_handlers(error_recorder, nullptr, nullptr, nullptr, recorder);
}

std::string memory_output(PdfDoc* doc) {
  // The result is only meaningful for a document opened without a path; it covers the bytes
  // written so far.
  return std::string(reinterpret_cast<const char*>(doc->stream.start),
                     static_cast<size_t>(doc->stream.pos - doc->stream.start));
}

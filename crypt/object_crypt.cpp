#include "crypt/object_crypt.h"

#include "common/rc4.h"
#include "crypt/pdf_syntax.h"

namespace cryvelt {

bool strings_transform(std::string_view text, const unsigned char* key, size_t key_length,
                       std::string* out) {
  std::string bytes;
  size_t p = 0;
  while (p < text.size()) {
    char c = text[p];
    if (c == '%') {  // a comment runs to the line end
      size_t e = p;
      while (e < text.size() && text[e] != '\n' && text[e] != '\r') e++;
      out->append(text.substr(p, e - p));
      p = e;
    } else if (c == '/') {  // a name: "(" or "<" never belong to it
      size_t e = p + 1;
      while (e < text.size() && is_regular(static_cast<unsigned char>(text[e]))) e++;
      out->append(text.substr(p, e - p));
      p = e;
    } else if (c == '<' && p + 1 < text.size() && text[p + 1] == '<') {
      out->append("<<");
      p += 2;
    } else if (c == '(' || c == '<') {
      bytes.clear();
      bool ok = c == '(' ? literal_decode(text, p, &bytes) : hex_decode(text, p, &bytes);
      if (!ok) return false;
      if (!bytes.empty()) rc4_crypt(key, key_length, bytes.data(), bytes.size());
      out->push_back('<');
      hex_append(out, bytes.data(), bytes.size());
      out->push_back('>');
    } else {
      out->push_back(c);
      p++;
    }
  }
  return true;
}

Status object_transform(PdfDocument* doc, size_t number, const SecurityHandler& sh) {
  PdfObject& record = doc->objects[number];
  if (record.text.empty()) return Status::ok;
  auto lookup = [doc](int64_t ref, int64_t generation, int64_t* length) {
    if (ref < 0 || static_cast<uint64_t>(ref) >= doc->objects.size()) return false;
    return object_integer(doc->objects[static_cast<size_t>(ref)].text, 0, ref, generation, length);
  };
  ObjectLayout l;
  if (!object_parse(record.text, 0, lookup, &l)) return Status::malformed;

  unsigned char key[16];
  size_t key_length = object_key(sh, static_cast<int64_t>(number), record.generation, key);
  const std::string& in = record.text;
  std::string out;
  out.reserve(in.size() + in.size() / 4);
  out.append(in, 0, l.body_begin);
  if (!strings_transform(std::string_view(in).substr(l.body_begin, l.body_end - l.body_begin), key,
                         key_length, &out))
    return Status::malformed;
  if (l.is_stream) {
    // The data must be separated from "stream" by a line end: once
    // encrypted, its first byte may no longer read as white space.
    out.append(in, l.body_end, l.keyword_end - l.body_end);
    out.append(in.compare(l.keyword_end, l.data_begin - l.keyword_end, "\r\n") == 0 ? "\r\n" : "\n");
    size_t data_at = out.size();
    out.append(in, l.data_begin, l.data_end - l.data_begin);
    if (l.data_end > l.data_begin) rc4_crypt(key, key_length, &out[data_at], l.data_end - l.data_begin);
    out.append(in, l.data_end, std::string::npos);
  } else {
    out.append(in, l.body_end, std::string::npos);
  }
  record.text.swap(out);
  return Status::ok;
}

Status objects_transform(PdfDocument* doc, const SecurityHandler& sh) {
  for (size_t i = 0; i < doc->objects.size(); i++) {
    Status st = object_transform(doc, i, sh);
    if (st != Status::ok) return st;
  }
  return Status::ok;
}

}  // namespace cryvelt

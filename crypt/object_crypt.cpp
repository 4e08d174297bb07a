#include "crypt/object_crypt.h"

#include "crypt/crypto.h"
#include "crypt/pdf_syntax.h"

namespace cryvelt {

namespace {

constexpr size_t kBlock = 16;

bool aes_encrypt(const ObjectKey& key, std::string* bytes) {
  // IV, then the data padded with n bytes of value n (1 to 16).
  size_t pad = kBlock - bytes->size() % kBlock;
  std::string out(kBlock, '\0');
  if (!random_bytes(out.data(), kBlock)) return false;
  out.reserve(kBlock + bytes->size() + pad);
  out.append(*bytes);
  out.append(pad, static_cast<char>(pad));
  auto* data = reinterpret_cast<unsigned char*>(out.data());
  aes_cbc_encrypt(key.key, key.length, data, data + kBlock, out.size() - kBlock);
  bytes->swap(out);
  return true;
}

void aes_decrypt(const ObjectKey& key, std::string* bytes) {
  if (bytes->size() < 2 * kBlock) {  // no room for an IV and one block
    bytes->clear();
    return;
  }
  size_t length = (bytes->size() - kBlock) / kBlock * kBlock;
  auto* data = reinterpret_cast<unsigned char*>(bytes->data());
  aes_cbc_decrypt(key.key, key.length, data, data + kBlock, length);
  size_t pad = data[kBlock + length - 1];
  bool padded = pad >= 1 && pad <= kBlock;
  for (size_t i = 1; padded && i <= pad; i++) padded = data[kBlock + length - i] == pad;
  bytes->assign(*bytes, kBlock, padded ? length - pad : length);
}

// The value of /Type in the dictionary at the start of `body`, or "".
std::string_view dict_type(std::string_view body) {
  std::string_view v, name;
  if (dict_find(body, 0, "/Type", &v) && value_name(v, &name)) return name;
  return {};
}

// Writes `length` as the direct value of the dictionary's /Length, adding
// the entry when the dictionary has none.
bool length_replace(std::string* dict, size_t length) {
  std::string_view v;
  if (dict_find(*dict, 0, "/Length", &v)) {
    size_t at = static_cast<size_t>(v.data() - dict->data());
    dict->replace(at, v.size(), std::to_string(length));
    return true;
  }
  size_t open = skip_white(*dict, 0);
  if (dict->compare(open, 2, "<<") != 0) return false;
  dict->insert(open + 2, "/Length " + std::to_string(length) + " ");
  return true;
}

}  // namespace

bool data_transform(const ObjectKey& key, Direction direction, std::string* bytes) {
  switch (key.cipher) {
    case Cipher::identity:
      return true;
    case Cipher::rc4:
      rc4_apply(key.key, key.length, reinterpret_cast<unsigned char*>(bytes->data()), bytes->size());
      return true;
    case Cipher::aes:
      if (direction == Direction::encrypt) return aes_encrypt(key, bytes);
      aes_decrypt(key, bytes);
      return true;
  }
  return false;
}

bool strings_transform(std::string_view text, const ObjectKey& key, Direction direction, std::string* out) {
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
      if (!ok || !data_transform(key, direction, &bytes)) return false;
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

Status object_transform(PdfDocument* doc, size_t number, const SecurityHandler& sh, Direction direction) {
  PdfObject& record = doc->objects[number];
  // An object read from a decrypted object stream is plain already.
  if (record.text.empty() || (record.compressed && direction == Direction::decrypt)) return Status::ok;
  auto lookup = [doc](int64_t ref, int64_t generation, int64_t* length) {
    if (ref < 0 || static_cast<uint64_t>(ref) >= doc->objects.size()) return false;
    return object_integer(doc->objects[static_cast<size_t>(ref)].text, 0, ref, generation, length);
  };
  ObjectLayout l;
  if (!object_parse(record.text, 0, lookup, &l)) return Status::malformed;
  const std::string& in = record.text;
  std::string_view body = std::string_view(in).substr(l.body_begin, l.body_end - l.body_begin);
  if (l.is_stream) {
    // The cross-reference stream is never encrypted; metadata only when the
    // handler says so.
    std::string_view type = dict_type(body);
    if (type == "XRef" || (type == "Metadata" && !sh.encrypt_metadata)) return Status::ok;
  }

  ObjectKey string_key, stream_key;
  object_key(sh, static_cast<int64_t>(number), record.generation, false, &string_key);
  std::string out;
  out.reserve(in.size() + in.size() / 4);
  out.append(in, 0, l.body_begin);
  std::string dict;
  if (!strings_transform(body, string_key, direction, &dict)) return Status::malformed;
  if (!l.is_stream) {
    out.append(dict);
    out.append(in, l.body_end, std::string::npos);
    record.text.swap(out);
    return Status::ok;
  }

  object_key(sh, static_cast<int64_t>(number), record.generation, true, &stream_key);
  std::string data = in.substr(l.data_begin, l.data_end - l.data_begin);
  if (!data_transform(stream_key, direction, &data)) return Status::internal_error;
  // A length that changed (AES) is written into the dictionary directly;
  // an indirect /Length object is left behind unused.
  if (data.size() != l.data_end - l.data_begin && !length_replace(&dict, data.size())) return Status::malformed;
  out.append(dict);
  // The data must be separated from "stream" by a line end: once
  // encrypted, its first byte may no longer read as white space.
  out.append(in, l.body_end, l.keyword_end - l.body_end);
  out.append(in.compare(l.keyword_end, l.data_begin - l.keyword_end, "\r\n") == 0 ? "\r\n" : "\n");
  out.append(data);
  out.append(in, l.data_end, std::string::npos);
  record.text.swap(out);
  return Status::ok;
}

Status objects_transform(PdfDocument* doc, const SecurityHandler& sh, Direction direction, int64_t skip) {
  for (size_t i = 0; i < doc->objects.size(); i++) {
    if (static_cast<int64_t>(i) == skip) continue;
    Status st = object_transform(doc, i, sh, direction);
    if (st != Status::ok) return st;
  }
  return Status::ok;
}

}  // namespace cryvelt

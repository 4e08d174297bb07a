#include "crypt/operations.h"

#include <algorithm>
#include <new>
#include <string>

#include "crypt/crypto.h"
#include "crypt/encryption_dict.h"
#include "crypt/object_crypt.h"
#include "crypt/pdf_document.h"
#include "crypt/pdf_output.h"
#include "crypt/security_handler.h"

namespace cryvelt {

namespace {

constexpr size_t kMaxIdLength = 255;

// Runs an operation body, turning exceptions into a status.
template <typename Body>
Status guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory;
  } catch (...) {
    return Status::internal_error;
  }
}

// Reads and parses the input; `data` keeps its bytes for the object
// streams of an encrypted file, which are read once the key is known.
Status load(const char* input, std::string* data, PdfDocument* doc) {
  Status st = pdf_load_file(input, data);
  if (st != Status::ok) return st;
  return pdf_parse(*data, doc);
}

// 16 bytes from the system's random source for a new file identifier.
bool random_id(std::string* id) {
  id->assign(16, '\0');
  return random_bytes(id->data(), id->size());
}

// Reads an encrypted input and opens it with the passwords.
Status open_encrypted(const char* input, const char* owner_password, const char* user_password, PdfDocument* doc,
                      SecurityHandler* sh) {
  std::string data;
  Status st = load(input, &data, doc);
  if (st != Status::ok) return st;
  if (!doc->encrypted) return Status::not_encrypted;
  EncryptionParams params;
  if ((st = encryption_params_read(*doc, &params)) != Status::ok) return st;
  if ((st = security_open(sh, params, doc->file_id, owner_password, user_password)) != Status::ok) return st;
  // Object streams are encrypted as a whole, under their own object key;
  // the objects read from them are plain.
  auto decrypt = [sh](int64_t number, uint32_t generation, std::string* bytes) {
    ObjectKey key;
    object_key(*sh, number, static_cast<int>(generation), true, &key);
    return data_transform(key, Direction::decrypt, bytes);
  };
  if ((st = pdf_objects_expand(data, doc, decrypt)) != Status::ok) return st;
  if ((st = objects_transform(doc, *sh, Direction::decrypt, doc->encrypt_number)) != Status::ok) return st;
  // The encryption dictionary is not part of the plain document.
  if (doc->encrypt_number >= 0 && static_cast<uint64_t>(doc->encrypt_number) < doc->objects.size() &&
      doc->encrypt_number != doc->root && doc->encrypt_number != doc->info) {
    PdfObject& dictionary = doc->objects[static_cast<size_t>(doc->encrypt_number)];
    dictionary.text.clear();
    dictionary.offset = 0;
  }
  return Status::ok;
}

}  // namespace

Status encrypt_file(const char* input, const char* output, int key_bits, int permissions, const char* owner_password,
                    const char* user_password) {
  return guarded([&] {
    if (!input || !output) return Status::bad_argument;
    PdfDocument doc;
    std::string data;
    Status st = load(input, &data, &doc);
    if (st != Status::ok) return st;
    if (doc.encrypted) return Status::already_encrypted;

    // The file keeps its own identifier; a file without one gets a random
    // one, so no two files share a key for the same passwords.
    std::string id = doc.file_id;
    if (id.empty() || id.size() > kMaxIdLength) {
      if (!random_id(&id)) return Status::internal_error;
    }
    SecurityHandler sh;
    if ((st = security_setup(&sh, key_bits, permissions, owner_password, user_password, id)) != Status::ok) return st;
    if ((st = objects_transform(&doc, sh, Direction::encrypt)) != Status::ok) return st;
    doc.version = std::max(doc.version, encryption_min_version(sh));

    if (static_cast<int64_t>(doc.objects.size()) >= kMaxObjects) return Status::malformed;
    OutputOptions options;
    options.file_id = id;
    options.encrypt_number = static_cast<int64_t>(doc.objects.size());
    PdfObject dictionary;
    dictionary.offset = 1;
    dictionary.text = encryption_dictionary(sh, options.encrypt_number);
    doc.objects.push_back(std::move(dictionary));
    return pdf_write_file(doc, options, output);
  });
}

Status decrypt_file(const char* input, const char* output, const char* owner_password, const char* user_password) {
  return guarded([&] {
    if (!input || !output) return Status::bad_argument;
    PdfDocument doc;
    SecurityHandler sh;
    Status st = open_encrypted(input, owner_password, user_password, &doc, &sh);
    if (st != Status::ok) return st;
    OutputOptions options;
    options.file_id = doc.file_id;
    if (options.file_id.empty() || options.file_id.size() > kMaxIdLength) {
      if (!random_id(&options.file_id)) return Status::internal_error;
    }
    return pdf_write_file(doc, options, output);
  });
}

Status query_encrypted(const char* input, bool* encrypted) {
  return guarded([&] {
    if (!input || !encrypted) return Status::bad_argument;
    PdfDocument doc;
    std::string data;
    Status st = load(input, &data, &doc);
    *encrypted = st == Status::ok && doc.encrypted;
    return st;
  });
}

Status test_passwords(const char* input, const char* owner_password, const char* user_password) {
  return guarded([&] {
    if (!input) return Status::bad_argument;
    PdfDocument doc;
    SecurityHandler sh;
    return open_encrypted(input, owner_password, user_password, &doc, &sh);
  });
}

}  // namespace cryvelt

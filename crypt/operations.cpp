#include "crypt/operations.h"

#include <sys/random.h>

#include <cerrno>
#include <new>
#include <string>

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

Status load(const char* input, PdfDocument* doc) {
  std::string data;
  Status st = pdf_load_file(input, &data);
  if (st != Status::ok) return st;
  return pdf_parse(data, doc);
}

// 16 bytes from the system's random source for a new file identifier.
bool random_id(std::string* id) {
  id->assign(16, '\0');
  size_t filled = 0;
  while (filled < id->size()) {
    ssize_t n = getrandom(id->data() + filled, id->size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<size_t>(n);
  }
  return true;
}

// Reads an encrypted input and opens it with the passwords.
Status open_encrypted(const char* input, const char* owner_password, const char* user_password,
                      PdfDocument* doc, SecurityHandler* sh) {
  Status st = load(input, doc);
  if (st != Status::ok) return st;
  if (!doc->encrypted) return Status::not_encrypted;
  if ((st = security_open(sh, doc->encryption, doc->file_id, owner_password, user_password)) != Status::ok)
    return st;
  return objects_transform(doc, *sh);
}

}  // namespace

Status encrypt_file(const char* input, const char* output, int key_bits, int permissions,
                    const char* owner_password, const char* user_password) {
  return guarded([&] {
    if (!input || !output) return Status::bad_argument;
    PdfDocument doc;
    Status st = load(input, &doc);
    if (st != Status::ok) return st;
    if (doc.encrypted) return Status::already_encrypted;

    // The file keeps its own identifier; a file without one gets a random
    // one, so no two files share a key for the same passwords.
    std::string id = doc.file_id;
    if (id.empty() || id.size() > kMaxIdLength) {
      if (!random_id(&id)) return Status::internal_error;
    }
    SecurityHandler sh;
    security_setup(&sh, key_bits, permissions, owner_password, user_password, id);
    if ((st = objects_transform(&doc, sh)) != Status::ok) return st;
    // Keys longer than 40 bits (revision 3) came with PDF 1.4.
    if (sh.revision >= 3 && doc.version < 1.4) doc.version = 1.4;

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

Status decrypt_file(const char* input, const char* output, const char* owner_password,
                    const char* user_password) {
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
    Status st = load(input, &doc);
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

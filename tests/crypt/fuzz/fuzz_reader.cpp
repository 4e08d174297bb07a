// Fuzz target for the encryption library's reader: the in-memory parse and
// transformation, then the four exports on the input written to a file.
// Encrypting and decrypting again must always succeed once encrypting did.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "crypt/cryvelt.h"
#include "crypt/encryption_dict.h"
#include "crypt/object_crypt.h"
#include "crypt/pdf_document.h"
#include "crypt/security_handler.h"

namespace {

// Larger inputs only go through the in-memory parse.
constexpr size_t kMaxFileInput = 1 << 16;

// A private directory for the files, made once per process and removed at
// exit. A plain array: it must outlive the exit handler that uses it.
char g_dir[4096];

void remove_work_dir() {
  for (const char* name : {"/in.pdf", "/enc.pdf", "/dec.pdf"}) unlink((std::string(g_dir) + name).c_str());
  rmdir(g_dir);
}

std::string work_dir() {
  if (!g_dir[0]) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/crypt-fuzz-XXXXXX";
    if (pattern.size() >= sizeof g_dir || !mkdtemp(pattern.data())) abort();
    memcpy(g_dir, pattern.c_str(), pattern.size() + 1);
    atexit(remove_work_dir);
  }
  return g_dir;
}

void parse_and_transform(std::string_view data) {
  cryvelt::PdfDocument doc;
  if (cryvelt::pdf_parse(data, &doc) != cryvelt::Status::ok) return;
  cryvelt::SecurityHandler sh;
  if (doc.encrypted) {
    cryvelt::EncryptionParams params;
    if (cryvelt::encryption_params_read(doc, &params) == cryvelt::Status::ok &&
        cryvelt::security_open(&sh, params, doc.file_id, "owner", "user") == cryvelt::Status::ok)
      cryvelt::objects_transform(&doc, sh, cryvelt::Direction::decrypt, doc.encrypt_number);
  } else {
    // The four methods in turn; the AES-256 set-up's hash is slow, so it
    // comes up least often.
    static const int kBits[4] = {40, 128, CRYVELT_AES | 128, 256};
    int bits = kBits[data.size() % 7 == 0 ? 3 : data.size() % 3];
    if (cryvelt::security_setup(&sh, bits, 60, "owner", "user", doc.file_id) == cryvelt::Status::ok)
      cryvelt::objects_transform(&doc, sh, cryvelt::Direction::encrypt);
  }
}

void exports_on_file(const uint8_t* data, size_t size) {
  std::string in = work_dir() + "/in.pdf", enc = work_dir() + "/enc.pdf", dec = work_dir() + "/dec.pdf";
  FILE* f = fopen(in.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  unlink(enc.c_str());
  unlink(dec.c_str());

  zorvIsPDFEncrypted(in.c_str());
  zorvTestEncryptedPDF(in.c_str(), "owner", "user");
  zorvDecryptPDF(in.c_str(), dec.c_str(), "owner", "user");
  if (zorvCryvelt(in.c_str(), enc.c_str(), size % 2 ? 128 : 40, 60, "owner", "user") == 1) {
    if (zorvIsPDFEncrypted(enc.c_str()) != 1) abort();
    if (zorvTestEncryptedPDF(enc.c_str(), "", "user") != 1) abort();
    if (zorvDecryptPDF(enc.c_str(), dec.c_str(), "owner", "") != 1) abort();
    if (zorvIsPDFEncrypted(dec.c_str()) != 0) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parse_and_transform(std::string_view(reinterpret_cast<const char*>(data), size));
  if (size <= kMaxFileInput) exports_on_file(data, size);
  return 0;
}

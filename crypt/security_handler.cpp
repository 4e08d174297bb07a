// Key derivation after the standard security handler's published algorithms
// (numbered as in the PDF reference: 3.1 object key, 3.2 document key,
// 3.3 owner value, 3.4/3.5 user value, 3.6/3.7 password checks). Revision 4
// follows revision 3; AES-128 adds "sAlT" to the object key.
#include "crypt/security_handler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypt/aes_handler.h"
#include "crypt/crypto.h"
#include "crypt/cryvelt.h"
#include "crypt/password_text.h"
#include "crypt/pdf_syntax.h"

namespace cryvelt {

namespace {

const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// A password's bytes that are wiped when they go away.
struct Secret {
  std::string bytes;
  ~Secret() { wipe(bytes.data(), bytes.size()); }
};

// The password's first 32 bytes followed by the padding's first bytes.
void pad_password(const std::string& password, unsigned char out[32]) {
  size_t n = std::min<size_t>(password.size(), 32);
  if (n) memcpy(out, password.data(), n);
  memcpy(out + n, kPadding, 32 - n);
}

// Algorithm 3.3 steps 1-4: the RC4 key that encrypts the owner value.
void owner_key(const unsigned char padded_owner[32], int revision, int n, unsigned char out[16]) {
  unsigned char digest[16];
  md5_of({bytes_view(padded_owner, 32)}, digest);
  if (revision >= 3)
    for (int i = 0; i < 50; i++) md5_of({bytes_view(digest, 16)}, digest);
  memcpy(out, digest, static_cast<size_t>(n));
  wipe(digest, sizeof digest);
}

// Revision 3 and up run 19 more RC4 passes, each with the key XORed with
// its index.
void rc4_passes(const unsigned char* key, int n, unsigned char* data, size_t length, bool reverse) {
  unsigned char k[16];
  for (int pass = 0; pass < 20; pass++) {
    int i = reverse ? 19 - pass : pass;
    for (int b = 0; b < n; b++) k[b] = static_cast<unsigned char>(key[b] ^ i);
    rc4_apply(k, static_cast<size_t>(n), data, length);
  }
  wipe(k, sizeof k);
}

// Algorithm 3.2: the document key from the padded user password.
void document_key(SecurityHandler* sh, const unsigned char padded_user[32]) {
  auto p = static_cast<uint32_t>(sh->p);
  unsigned char pb[4] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                         static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24)};
  // Revision 4 hashes four 0xFF bytes more when metadata stays in the clear.
  std::string_view metadata = sh->revision >= 4 && !sh->encrypt_metadata ? "\xFF\xFF\xFF\xFF" : "";
  unsigned char digest[16];
  md5_of({bytes_view(padded_user, 32), bytes_view(sh->o, 32), bytes_view(pb, 4), sh->file_id, metadata}, digest);
  if (sh->revision >= 3)
    for (int i = 0; i < 50; i++) md5_of({bytes_view(digest, static_cast<size_t>(sh->key_length))}, digest);
  memcpy(sh->key, digest, static_cast<size_t>(sh->key_length));
  wipe(digest, sizeof digest);
}

// Algorithms 3.4 and 3.5: the user value from the document key.
void user_value(const SecurityHandler& sh, unsigned char out[32]) {
  if (sh.revision < 3) {
    memcpy(out, kPadding, 32);
    rc4_apply(sh.key, static_cast<size_t>(sh.key_length), out, 32);
    return;
  }
  memset(out, 0, 32);
  md5_of({bytes_view(kPadding, 32), sh.file_id}, out);
  rc4_passes(sh.key, sh.key_length, out, 16, false);
}

// Algorithm 3.6: does this padded user password open the document?
bool user_password_opens(SecurityHandler* sh, const unsigned char padded_user[32]) {
  unsigned char stored[32];
  memcpy(stored, sh->u, 32);
  document_key(sh, padded_user);
  unsigned char u[32];
  user_value(*sh, u);
  size_t compare = sh->revision >= 3 ? 16 : 32;
  bool ok = memcmp(u, stored, compare) == 0;
  wipe(u, sizeof u);
  return ok;
}

// Algorithm 3.7: the owner password decrypts /O back to the padded user
// password, which must then open the document.
bool owner_password_opens(SecurityHandler* sh, const std::string& owner) {
  unsigned char padded[32], okey[16];
  pad_password(owner, padded);
  owner_key(padded, sh->revision, sh->key_length, okey);
  memcpy(padded, sh->o, 32);
  if (sh->revision >= 3)
    rc4_passes(okey, sh->key_length, padded, 32, true);
  else
    rc4_apply(okey, static_cast<size_t>(sh->key_length), padded, 32);
  bool ok = user_password_opens(sh, padded);
  wipe(okey, sizeof okey);
  wipe(padded, sizeof padded);
  return ok;
}

// The forms in which a given password is tried: as the standard says
// (PDFDocEncoding, or SASLprep for AES-256), then its bytes as given, which
// older versions of this library hashed.
std::vector<std::string> password_candidates(const char* password, int revision) {
  std::string raw = password ? password : "";
  std::vector<std::string> out;
  std::string text;
  bool converted = revision >= 5 ? password_saslprep(password, false, &text) : password_pdfdoc(password, &text);
  if (converted) out.push_back(text);
  if (!converted || text != raw) out.push_back(raw);
  wipe(text.data(), text.size());
  wipe(raw.data(), raw.size());
  return out;
}

void wipe_all(std::vector<std::string>* list) {
  for (std::string& s : *list) wipe(s.data(), s.size());
}

// Revisions 2 to 4: the owner value, the document key and the user value.
void rc4_style_setup(SecurityHandler* sh, const std::string& owner, const std::string& user) {
  unsigned char padded_user[32], padded_owner[32], okey[16];
  pad_password(user, padded_user);
  pad_password(owner, padded_owner);

  // Algorithm 3.3: the owner value is the padded user password encrypted
  // under a key made from the owner password.
  owner_key(padded_owner, sh->revision, sh->key_length, okey);
  memcpy(sh->o, padded_user, 32);
  if (sh->revision >= 3)
    rc4_passes(okey, sh->key_length, sh->o, 32, false);
  else
    rc4_apply(okey, static_cast<size_t>(sh->key_length), sh->o, 32);

  document_key(sh, padded_user);
  user_value(*sh, sh->u);
  wipe(padded_user, sizeof padded_user);
  wipe(padded_owner, sizeof padded_owner);
  wipe(okey, sizeof okey);
}

// Reads the method of an input into the handler; false when unsupported.
bool method_from_params(SecurityHandler* sh, const EncryptionParams& e) {
  if (e.filter != "Standard") return false;
  sh->v = static_cast<int>(std::clamp<int64_t>(e.v, 0, 99));
  sh->revision = static_cast<int>(std::clamp<int64_t>(e.r, 0, 99));
  sh->p = e.p;
  sh->encrypt_metadata = e.encrypt_metadata;
  if (e.v == 1 || e.v == 2) {
    if (e.r != 2 && e.r != 3) return false;
    int64_t bits = e.v == 1 ? 40 : e.length;
    if (bits < 40 || bits > 128 || bits % 8 != 0) return false;
    if (e.r == 2 && bits != 40) return false;
    sh->key_length = static_cast<int>(bits / 8);
    sh->strings = sh->streams = Cipher::rc4;
  } else if (e.v == 4) {
    if (e.r != 4) return false;
    sh->strings = e.strings;
    sh->streams = e.streams;
    if (sh->strings == Cipher::aes || sh->streams == Cipher::aes) {
      sh->key_length = 16;
    } else {
      // RC4 crypt filters: their /Length is in bytes as written by most
      // producers, in bits by some; the dictionary's /Length is in bits.
      int64_t n = e.filter_length > 16 ? e.filter_length / 8 : e.filter_length;
      if (n == 0) n = e.length / 8;
      if (n < 5 || n > 16) return false;
      sh->key_length = static_cast<int>(n);
    }
  } else if (e.v == 5) {
    if (e.r != 5 && e.r != 6) return false;
    if ((e.strings != Cipher::aes && e.strings != Cipher::identity) ||
        (e.streams != Cipher::aes && e.streams != Cipher::identity))
      return false;
    sh->strings = e.strings;
    sh->streams = e.streams;
    sh->key_length = 32;
  } else {
    return false;
  }
  if (sh->revision >= 5) {
    // Some writers pad /O and /U beyond their 48 bytes.
    if (e.o.size() < 48 || e.u.size() < 48 || e.oe.size() != 32 || e.ue.size() != 32) return false;
    memcpy(sh->o, e.o.data(), 48);
    memcpy(sh->u, e.u.data(), 48);
    memcpy(sh->oe, e.oe.data(), 32);
    memcpy(sh->ue, e.ue.data(), 32);
  } else {
    if (e.o.size() != 32 || e.u.size() != 32) return false;
    memcpy(sh->o, e.o.data(), 32);
    memcpy(sh->u, e.u.data(), 32);
  }
  return true;
}

}  // namespace

SecurityHandler::~SecurityHandler() { wipe(key, sizeof key); }

ObjectKey::~ObjectKey() { wipe(key, sizeof key); }

int32_t permissions_value(int permissions, int revision) {
  uint32_t p = 0xFFFFFFC0u | (static_cast<uint32_t>(permissions) & 0x3Cu);
  if (revision >= 3) {
    // Revision 3 grants form filling (bit 9) and page assembly (bit 11) on
    // their own, even where annotations (bit 6) or changes (bit 4) are
    // forbidden; they follow those rights so a forbidden right stays forbidden.
    if (!(permissions & kPermitAnnotate)) p &= ~(1u << 8);
    if (!(permissions & kPermitModify)) p &= ~(1u << 10);
  }
  return static_cast<int32_t>(p);
}

Status security_setup(SecurityHandler* sh, int key_bits, int permissions, const char* owner_password,
                      const char* user_password, const std::string& file_id) {
  if (key_bits & CRYVELT_AES) {
    key_bits &= ~CRYVELT_AES;
    if (key_bits != 128 && key_bits != 256) return Status::bad_argument;
    if (key_bits == 128) {
      sh->v = 4;
      sh->revision = 4;
      sh->key_length = 16;
    }
  }
  if (key_bits == 256) {
    sh->v = 5;
    sh->revision = 6;
    sh->key_length = 32;
  } else if (sh->v != 4) {
    sh->v = 2;
    sh->revision = key_bits == 128 ? 3 : 2;
    sh->key_length = key_bits == 128 ? 16 : 5;
  }
  sh->strings = sh->streams = sh->v >= 4 ? Cipher::aes : Cipher::rc4;
  sh->p = permissions_value(permissions, sh->revision);
  sh->file_id = file_id;

  // The passwords as text in the form the revision hashes them.
  Secret user, owner;
  bool ok = sh->revision >= 5 ? password_saslprep(user_password, true, &user.bytes)
                              : password_pdfdoc(user_password, &user.bytes);
  if (ok && owner_password && *owner_password)
    ok = sh->revision >= 5 ? password_saslprep(owner_password, true, &owner.bytes)
                           : password_pdfdoc(owner_password, &owner.bytes);
  if (!ok) return sh->revision >= 5 ? Status::password_not_allowed : Status::password_not_encodable;
  if (owner.bytes.empty()) owner.bytes = user.bytes;

  if (sh->revision >= 5) return aes256_setup(sh, owner.bytes, user.bytes) ? Status::ok : Status::internal_error;
  rc4_style_setup(sh, owner.bytes, user.bytes);
  return Status::ok;
}

Status security_open(SecurityHandler* sh, const EncryptionParams& params, const std::string& file_id,
                     const char* owner_password, const char* user_password) {
  if (!method_from_params(sh, params)) return Status::unsupported_encryption;
  sh->file_id = file_id;

  std::vector<std::string> users = password_candidates(user_password, sh->revision);
  std::vector<std::string> owners;
  if (owner_password && *owner_password) owners = password_candidates(owner_password, sh->revision);
  bool ok = false;
  for (const std::string& user : users) {
    if (sh->revision >= 5) {
      ok = aes256_open_user(sh, user);
    } else {
      unsigned char padded[32];
      pad_password(user, padded);
      ok = user_password_opens(sh, padded);
      wipe(padded, sizeof padded);
    }
    if (ok) break;
  }
  for (size_t i = 0; !ok && i < owners.size(); i++)
    ok = sh->revision >= 5 ? aes256_open_owner(sh, owners[i]) : owner_password_opens(sh, owners[i]);
  wipe_all(&users);
  wipe_all(&owners);
  if (!ok) {
    wipe(sh->key, sizeof sh->key);
    return Status::wrong_password;
  }
  return Status::ok;
}

void object_key(const SecurityHandler& sh, int64_t number, int generation, bool stream, ObjectKey* out) {
  out->cipher = stream ? sh.streams : sh.strings;
  if (out->cipher == Cipher::identity) {
    out->length = 0;
    return;
  }
  if (sh.revision >= 5) {  // one key for every object
    memcpy(out->key, sh.key, 32);
    out->length = 32;
    return;
  }
  auto num = static_cast<uint64_t>(number);
  auto gen = static_cast<unsigned>(generation);
  unsigned char extra[5] = {static_cast<unsigned char>(num), static_cast<unsigned char>(num >> 8),
                            static_cast<unsigned char>(num >> 16), static_cast<unsigned char>(gen),
                            static_cast<unsigned char>(gen >> 8)};
  std::string_view salt = out->cipher == Cipher::aes ? "sAlT" : "";
  md5_of({bytes_view(sh.key, static_cast<size_t>(sh.key_length)), bytes_view(extra, 5), salt}, out->key);
  out->length = std::min<size_t>(static_cast<size_t>(sh.key_length) + 5, 16);
}

std::string encryption_dictionary(const SecurityHandler& sh, int64_t number) {
  std::string text = std::to_string(number) + " 0 obj \n<<";
  text += "/Filter /Standard\n";
  text += "/V " + std::to_string(sh.v) + "\n";
  text += "/Length " + std::to_string(sh.key_length * 8) + "\n";
  text += "/R " + std::to_string(sh.revision) + "\n";
  if (sh.v >= 4) {
    text += sh.v == 5 ? "/CF <</StdCF <</AuthEvent /DocOpen /CFM /AESV3 /Length 32>> >>\n"
                      : "/CF <</StdCF <</AuthEvent /DocOpen /CFM /AESV2 /Length 16>> >>\n";
    text += "/StmF /StdCF\n/StrF /StdCF\n";
    if (!sh.encrypt_metadata) text += "/EncryptMetadata false\n";
  }
  text += "/P " + std::to_string(sh.p) + "\n";
  size_t ou_length = sh.revision >= 5 ? 48 : 32;
  text += "/O<";
  hex_append(&text, sh.o, ou_length);
  text += ">\n/U<";
  hex_append(&text, sh.u, ou_length);
  text += ">\n";
  if (sh.revision >= 5) {
    text += "/OE<";
    hex_append(&text, sh.oe, 32);
    text += ">\n/UE<";
    hex_append(&text, sh.ue, 32);
    text += ">\n/Perms<";
    hex_append(&text, sh.perms, 16);
    text += ">\n";
  }
  text += ">>\nendobj\n";
  return text;
}

double encryption_min_version(const SecurityHandler& sh) {
  // AES-256 with revision 6 is part of PDF 2.0 (a 2.0 header needs no
  // extension entry in the catalog); AES-128 came with 1.6.
  if (sh.revision >= 5) return 2.0;
  if (sh.revision == 4) return 1.6;
  // Keys longer than 40 bits (revision 3) came with PDF 1.4.
  if (sh.revision == 3) return 1.4;
  return 1.0;
}

}  // namespace cryvelt

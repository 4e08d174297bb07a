/*
 * Reads the standard security handler's encryption dictionary into EncryptionParams. It either
 * parses the indirect object that doc.encrypt_number points at, or copies the RC4 values the
 * document reader already kept from a dictionary written into the trailer. read_dictionary takes
 * /Filter, /V, /R and /Length when present, and requires /P, /O and /U. From V 4 it resolves the
 * /StrF and /StmF crypt filters through filter_cipher, and from V 5 it also requires /OE and /UE.
 * A missing required entry or an unknown method gives unsupported_encryption.
 */
#include "crypt/encryption_dict.h"

#include <string_view>

#include "crypt/pdf_syntax.h"

namespace cryvelt {

namespace {

// Signed 32-bit /P; some writers put it as the unsigned value.
bool p_value(int64_t raw, int32_t* p) {
  // Values from 2^31 to 2^32-1 are the unsigned reading of the same bits, and subtracting 2^32
  // gives the signed value: 4294967292 becomes -4.
  if (raw >= 2147483648LL && raw <= 4294967295LL) raw -= 4294967296LL;
  // Anything still out of range, such as 5000000000, is refused, and the caller reports
  // unsupported encryption.
  if (raw < INT32_MIN || raw > INT32_MAX) return false;
  *p = static_cast<int32_t>(raw);
  return true;
}

// The method of the crypt filter named by /StmF or /StrF (`key`); the
// filter's /Length, when it has one, goes to `length`.
bool filter_cipher(std::string_view dict, std::string_view key, Cipher* cipher, int64_t* length) {
  std::string_view v, name;
  *cipher = Cipher::identity;  // the default of /StmF and /StrF
  // An absent /StrF or /StmF is not an error; the cipher stays identity.
  if (!dict_find(dict, 0, key, &v)) return true;
  if (!value_name(v, &name)) return false;
  if (name == "Identity") return true;
  std::string_view filters, filter, method;
  // /CF must be a direct dictionary written inline; an indirect reference fails here.
  if (!dict_find(dict, 0, "/CF", &filters) || filters.substr(0, 2) != "<<") return false;
  // Filter names are keys of /CF, so a /StmF of /StdCF is looked up as "/StdCF".
  std::string filter_key = "/" + std::string(name);
  if (!dict_find(filters, 0, filter_key, &filter) || filter.substr(0, 2) != "<<") return false;
  if (!dict_find(filter, 0, "/CFM", &v) || !value_name(v, &method)) return false;
  // V2 gives RC4, AESV2 and AESV3 give AES, and None keeps identity; any other method fails.
  if (method == "V2")
    *cipher = Cipher::rc4;
  else if (method == "AESV2" || method == "AESV3")
    *cipher = Cipher::aes;
  else if (method != "None")
    return false;
  int64_t n = 0;
  // A /Length that is not an integer is skipped, leaving *length unchanged.
  if (dict_find(filter, 0, "/Length", &v) && value_integer(v, &n)) *length = n;
  return true;
}

Status read_dictionary(std::string_view dict, EncryptionParams* e) {
  std::string_view v, name;
  int64_t n = 0;
  // Optional entries that are absent or of the wrong type keep the defaults set by the caller's
  // reset.
  if (dict_find(dict, 0, "/Filter", &v) && value_name(v, &name)) e->filter = std::string(name);
  if (dict_find(dict, 0, "/V", &v) && value_integer(v, &n)) e->v = n;
  if (dict_find(dict, 0, "/R", &v) && value_integer(v, &n)) e->r = n;
  if (dict_find(dict, 0, "/Length", &v) && value_integer(v, &n)) e->length = n;
  if (!dict_find(dict, 0, "/P", &v) || !value_integer(v, &n) || !p_value(n, &e->p))
    return Status::unsupported_encryption;
  if (!dict_find(dict, 0, "/O", &v) || !value_string(v, &e->o)) return Status::unsupported_encryption;
  if (!dict_find(dict, 0, "/U", &v) || !value_string(v, &e->u)) return Status::unsupported_encryption;
  // Any value not starting with "false" counts as true.
  if (dict_find(dict, 0, "/EncryptMetadata", &v)) e->encrypt_metadata = v.substr(0, 5) != "false";
  if (e->v >= 4) {
    // Both calls write the same filter_length, so /StmF's filter, read second, wins when both
    // filters carry /Length.
    if (!filter_cipher(dict, "/StrF", &e->strings, &e->filter_length) ||
        !filter_cipher(dict, "/StmF", &e->streams, &e->filter_length))
      return Status::unsupported_encryption;
  }
  if (e->v >= 5) {
    if (!dict_find(dict, 0, "/OE", &v) || !value_string(v, &e->oe)) return Status::unsupported_encryption;
    if (!dict_find(dict, 0, "/UE", &v) || !value_string(v, &e->ue)) return Status::unsupported_encryption;
    // /Perms may be absent, but when present it must be a string.
    if (dict_find(dict, 0, "/Perms", &v) && !value_string(v, &e->perms)) return Status::unsupported_encryption;
  }
  return Status::ok;
}

}  // namespace

Status encryption_params_read(const PdfDocument& doc, EncryptionParams* params) {
  *params = EncryptionParams{};
  if (doc.encrypt_number >= 0) {
    // An object number beyond the object list cannot be read, so it is reported as unsupported.
    if (static_cast<uint64_t>(doc.encrypt_number) >= doc.objects.size()) return Status::unsupported_encryption;
    const std::string& text = doc.objects[static_cast<size_t>(doc.encrypt_number)].text;
    size_t pos = 0;
    int64_t number = 0, generation = 0;
    if (!object_header(text, pos, &number, &generation)) return Status::unsupported_encryption;
    // After the "number generation obj" header and white space, the value must open a dictionary.
    std::string_view dict = std::string_view(text).substr(skip_white(text, pos));
    if (dict.substr(0, 2) != "<<") return Status::unsupported_encryption;
    return read_dictionary(dict, params);
  }
  // A dictionary written directly into the trailer: the reader kept the
  // values of the RC4 methods, which are all such a file can use here.
  const EncryptionValues& e = doc.encryption;
  // There is neither an indirect dictionary nor values kept from the trailer.
  if (!e.found) return Status::unsupported_encryption;
  params->filter = e.filter;
  params->v = e.v;
  params->r = e.r;
  params->length = e.length;
  params->p = e.p;
  params->o = e.o;
  params->u = e.u;
  // V 4 and up need crypt filters, which the kept trailer values do not hold, so these are
  // refused.
  return params->v >= 4 ? Status::unsupported_encryption : Status::ok;
}

}  // namespace cryvelt

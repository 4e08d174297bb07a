// The exported C interface: the original four functions map the operation's
// status to 1 or 0, the cryvelt_... ones to the public status. The
// operations catch everything, so nothing crosses this edge.
#include "crypt/cryvelt.h"
#include "crypt/operations.h"

using cryvelt::Status;

extern "C" {

// Returns 1 only when encrypt_file reports ok; every failure, whatever its status, becomes 0.
CRYVELT_API int zorvCryvelt(const char* input, const char* output, int key_bits, int permissions,
                            const char* owner_password, const char* user_password) {
  return cryvelt::encrypt_file(input, output, key_bits, permissions, owner_password, user_password) == Status::ok ? 1
                                                                                                                  : 0;
}

CRYVELT_API int zorvDecryptPDF(const char* input, const char* output, const char* owner_password,
                               const char* user_password) {
  // As with encryption, the caller learns only success or failure, not which step failed.
  return cryvelt::decrypt_file(input, output, owner_password, user_password) == Status::ok ? 1 : 0;
}

CRYVELT_API int zorvIsPDFEncrypted(const char* input) {
  bool encrypted = false;
  // Gives 0 both for a plain file and for one that cannot be read or parsed, so these two cases
  // cannot be told apart here.
  return cryvelt::query_encrypted(input, &encrypted) == Status::ok && encrypted ? 1 : 0;
}

CRYVELT_API int zorvTestEncryptedPDF(const char* input, const char* owner_password, const char* user_password) {
  // 1 means the passwords open the file and every object decrypts. A file that is not encrypted
  // gives 0, because open_encrypted returns not_encrypted for it.
  return cryvelt::test_passwords(input, owner_password, user_password) == Status::ok ? 1 : 0;
}

}  // extern "C"

// ---- Detailed outcome -------------------------------------------------------

namespace {

// The status as the public header numbers it.
cryvelt_status public_status(Status status) {
  // Each internal Status has its own public number; the names differ only where the meaning is
  // shared, as with malformed and CRYVELT_DAMAGED.
  switch (status) {
    case Status::ok:
      return CRYVELT_OK;
    case Status::bad_argument:
      return CRYVELT_BAD_ARGUMENT;
    case Status::cannot_open_input:
      return CRYVELT_CANNOT_OPEN_INPUT;
    case Status::not_regular_file:
      return CRYVELT_NOT_REGULAR_FILE;
    case Status::not_pdf:
      return CRYVELT_NOT_PDF;
    case Status::unsupported_version:
      return CRYVELT_UNSUPPORTED_VERSION;
    case Status::no_trailer:
      return CRYVELT_NO_TRAILER;
    case Status::unsupported_xref:
      return CRYVELT_UNSUPPORTED_XREF;
    case Status::malformed:
      return CRYVELT_DAMAGED;
    case Status::already_encrypted:
      return CRYVELT_ALREADY_ENCRYPTED;
    case Status::not_encrypted:
      return CRYVELT_NOT_ENCRYPTED;
    case Status::unsupported_encryption:
      return CRYVELT_UNSUPPORTED_ENCRYPTION;
    case Status::wrong_password:
      return CRYVELT_WRONG_PASSWORD;
    case Status::cannot_create_output:
      return CRYVELT_CANNOT_CREATE_OUTPUT;
    case Status::write_failed:
      return CRYVELT_WRITE_FAILED;
    case Status::out_of_memory:
      return CRYVELT_OUT_OF_MEMORY;
    case Status::internal_error:
      return CRYVELT_INTERNAL_ERROR;
    case Status::password_not_encodable:
      return CRYVELT_PASSWORD_NOT_ENCODABLE;
    case Status::password_not_allowed:
      return CRYVELT_PASSWORD_NOT_ALLOWED;
  }
  // Reached only for a Status value outside the listed cases, such as one cast from an integer; it
  // is reported as an internal error instead of an unmapped number.
  return CRYVELT_INTERNAL_ERROR;
}

}  // namespace

extern "C" {

// These run the same operations as the 1/0 functions above, but pass on which failure occurred.
CRYVELT_API cryvelt_status cryvelt_encrypt(const char* input, const char* output, int key_bits, int permissions,
                                           const char* owner_password, const char* user_password) {
  return public_status(cryvelt::encrypt_file(input, output, key_bits, permissions, owner_password, user_password));
}

CRYVELT_API cryvelt_status cryvelt_decrypt(const char* input, const char* output, const char* owner_password,
                                           const char* user_password) {
  return public_status(cryvelt::decrypt_file(input, output, owner_password, user_password));
}

CRYVELT_API cryvelt_status cryvelt_query_encrypted(const char* input, int* encrypted) {
  bool is_encrypted = false;
  Status st = cryvelt::query_encrypted(input, &is_encrypted);
  // `encrypted` may be null, in which case only the status is returned. It is set to 1 only for an
  // ok status with an encrypted file, so after any failure it reads 0.
  if (encrypted) *encrypted = st == Status::ok && is_encrypted ? 1 : 0;
  return public_status(st);
}

CRYVELT_API cryvelt_status cryvelt_test_passwords(const char* input, const char* owner_password,
                                                  const char* user_password) {
  return public_status(cryvelt::test_passwords(input, owner_password, user_password));
}

CRYVELT_API const char* cryvelt_status_message(cryvelt_status status) {
  // Maps the public number back to the internal Status, so both interfaces share the texts of
  // status_message.
  switch (status) {
    case CRYVELT_OK:
      return cryvelt::status_message(Status::ok);
    case CRYVELT_BAD_ARGUMENT:
      return cryvelt::status_message(Status::bad_argument);
    case CRYVELT_CANNOT_OPEN_INPUT:
      return cryvelt::status_message(Status::cannot_open_input);
    case CRYVELT_NOT_REGULAR_FILE:
      return cryvelt::status_message(Status::not_regular_file);
    case CRYVELT_NOT_PDF:
      return cryvelt::status_message(Status::not_pdf);
    case CRYVELT_UNSUPPORTED_VERSION:
      return cryvelt::status_message(Status::unsupported_version);
    case CRYVELT_NO_TRAILER:
      return cryvelt::status_message(Status::no_trailer);
    case CRYVELT_UNSUPPORTED_XREF:
      return cryvelt::status_message(Status::unsupported_xref);
    case CRYVELT_DAMAGED:
      // CRYVELT_DAMAGED maps back to malformed, the reverse of the mapping in public_status.
      return cryvelt::status_message(Status::malformed);
    case CRYVELT_ALREADY_ENCRYPTED:
      return cryvelt::status_message(Status::already_encrypted);
    case CRYVELT_NOT_ENCRYPTED:
      return cryvelt::status_message(Status::not_encrypted);
    case CRYVELT_UNSUPPORTED_ENCRYPTION:
      return cryvelt::status_message(Status::unsupported_encryption);
    case CRYVELT_WRONG_PASSWORD:
      return cryvelt::status_message(Status::wrong_password);
    case CRYVELT_CANNOT_CREATE_OUTPUT:
      return cryvelt::status_message(Status::cannot_create_output);
    case CRYVELT_WRITE_FAILED:
      return cryvelt::status_message(Status::write_failed);
    case CRYVELT_OUT_OF_MEMORY:
      return cryvelt::status_message(Status::out_of_memory);
    case CRYVELT_INTERNAL_ERROR:
      return cryvelt::status_message(Status::internal_error);
    case CRYVELT_PASSWORD_NOT_ENCODABLE:
      return cryvelt::status_message(Status::password_not_encodable);
    case CRYVELT_PASSWORD_NOT_ALLOWED:
      return cryvelt::status_message(Status::password_not_allowed);
  }
  // A number that matches no public status gets this fixed text, a literal with static storage,
  // instead of a null pointer.
  return "unknown status";
}

}  // extern "C"

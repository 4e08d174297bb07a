/* libcryvelt: protects PDF files with the standard security handler (RC4
 * with 40 or 128 bits, AES with 128 or 256 bits), removes that protection,
 * tells whether a file is protected and tests passwords.
 *
 * All strings are NUL-terminated and only read during the call; passwords
 * may be null or empty. Passwords are text: valid UTF-8 is taken as UTF-8,
 * other bytes as Windows-1252. Input and output may be the same path: the output is
 * written to a temporary file beside it and renamed over it only when
 * complete, so a failed call leaves every file as it was. Each function
 * returns 1 on success and 0 on any failure; nothing is printed. */

/* Conventions of the whole interface.
 * Ownership: strings stay the caller's and are only read during the call;
 * the library keeps nothing between calls and takes ownership of nothing.
 * Threads: there is no global state; any function may be called from
 * several threads at once. Calls writing the same output path race, and the
 * last one to finish wins.
 * Failures: nothing is printed or thrown. The four zorv... functions return
 * 1 or 0; the cryvelt_... functions at the end do the same work and return a
 * cryvelt_status that tells the failures apart (wrong password, not a PDF,
 * damaged file, cannot write the output, ...). */
#ifndef CRYVELT_H
#define CRYVELT_H

#if defined(_WIN32)
#define CRYVELT_API __declspec(dllexport)
#else
#define CRYVELT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Permission bits: a set bit grants the right. */
#define CRYVELT_PERMIT_PRINT 4
#define CRYVELT_PERMIT_MODIFY 8
#define CRYVELT_PERMIT_COPY 16
#define CRYVELT_PERMIT_ANNOTATE 32

/* Flag for `key_bits`: CRYVELT_AES | 128 selects AES with a 128-bit key. */
#define CRYVELT_AES 0x10000

/* Encrypts `input` into `output`. `key_bits` 256 gives AES-256 (revision 6),
 * CRYVELT_AES | 128 AES-128 (revision 4), 128 RC4 with a 128-bit key
 * (revision 3), any other value RC4 with a 40-bit key (revision 2). With
 * RC4 and AES-128, passwords may only hold characters of PDFDocEncoding
 * (Latin-1 and a few more); AES-256 takes any character. An empty owner
 * password becomes the user password. Refuses an input that is already
 * encrypted. */
CRYVELT_API int zorvCryvelt(const char* input, const char* output, int key_bits, int permissions,
                            const char* owner_password, const char* user_password);

/* Writes `input` without its encryption to `output`; either password must
 * open it. */
CRYVELT_API int zorvDecryptPDF(const char* input, const char* output, const char* owner_password,
                               const char* user_password);

/* 1 when `input` is encrypted; 0 when it is not or cannot be read. */
CRYVELT_API int zorvIsPDFEncrypted(const char* input);

/* 1 when the passwords open `input` and it decrypts; writes nothing. */
CRYVELT_API int zorvTestEncryptedPDF(const char* input, const char* owner_password, const char* user_password);

/* ---- Detailed outcome ------------------------------------------------------
 * The same operations, returning why they failed. The values are stable:
 * new ones are only ever added at the end. */
typedef enum cryvelt_status {
  CRYVELT_OK = 0,
  CRYVELT_BAD_ARGUMENT = 1,            /* a null path */
  CRYVELT_CANNOT_OPEN_INPUT = 2,       /* missing or unreadable */
  CRYVELT_NOT_REGULAR_FILE = 3,        /* a directory, FIFO, device or socket */
  CRYVELT_NOT_PDF = 4,                 /* no "%PDF-" at the start */
  CRYVELT_UNSUPPORTED_VERSION = 5,     /* a header version the library does not read */
  CRYVELT_NO_TRAILER = 6,              /* no end-of-file marker or cross-reference offset */
  CRYVELT_UNSUPPORTED_XREF = 7,        /* cross-reference or object streams in an unsupported compression */
  CRYVELT_DAMAGED = 8,                 /* broken structure: offsets, numbers, objects */
  CRYVELT_ALREADY_ENCRYPTED = 9,       /* encrypting an encrypted file */
  CRYVELT_NOT_ENCRYPTED = 10,          /* decrypting or testing a plain file */
  CRYVELT_UNSUPPORTED_ENCRYPTION = 11, /* not a method the library reads */
  CRYVELT_WRONG_PASSWORD = 12,         /* neither password opens the file */
  CRYVELT_CANNOT_CREATE_OUTPUT = 13,   /* no temporary file or rename beside the output */
  CRYVELT_WRITE_FAILED = 14,           /* writing the output failed (disk full, ...) */
  CRYVELT_OUT_OF_MEMORY = 15,
  CRYVELT_INTERNAL_ERROR = 16,
  CRYVELT_PASSWORD_NOT_ENCODABLE = 17, /* RC4 or AES-128: a character PDFDocEncoding cannot hold */
  CRYVELT_PASSWORD_NOT_ALLOWED = 18    /* AES-256: a character SASLprep refuses */
} cryvelt_status;

/* As zorvCryvelt. */
CRYVELT_API cryvelt_status cryvelt_encrypt(const char* input, const char* output, int key_bits, int permissions,
                                           const char* owner_password, const char* user_password);

/* As zorvDecryptPDF. */
CRYVELT_API cryvelt_status cryvelt_decrypt(const char* input, const char* output, const char* owner_password,
                                           const char* user_password);

/* Sets *encrypted (when not null) to 1 or 0 on CRYVELT_OK; a file that cannot
 * be read gives its failure instead. */
CRYVELT_API cryvelt_status cryvelt_query_encrypted(const char* input, int* encrypted);

/* As zorvTestEncryptedPDF. */
CRYVELT_API cryvelt_status cryvelt_test_passwords(const char* input, const char* owner_password,
                                                  const char* user_password);

/* A short English description of a status ("the passwords do not open the
 * file"); a static string, never null. */
CRYVELT_API const char* cryvelt_status_message(cryvelt_status status);

#ifdef __cplusplus
}
#endif

#endif /* CRYVELT_H */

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
CRYVELT_API int zorvTestEncryptedPDF(const char* input, const char* owner_password,
                                     const char* user_password);

#ifdef __cplusplus
}
#endif

#endif /* CRYVELT_H */

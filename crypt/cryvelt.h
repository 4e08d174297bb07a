/* libcryvelt: protects PDF files with the standard security handler (RC4,
 * 40 or 128 bits), removes that protection, tells whether a file is
 * protected and tests passwords.
 *
 * All strings are NUL-terminated and only read during the call; passwords
 * may be null or empty. Input and output may be the same path: the output is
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

/* Encrypts `input` into `output`. `key_bits` 128 gives a 128-bit key
 * (revision 3), any other value a 40-bit key (revision 2). An empty owner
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

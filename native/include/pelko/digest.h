/* SHA-256 of a caller's byte string. */
#ifndef PELKO_DIGEST_H
#define PELKO_DIGEST_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Largest input digested: 64 MiB. */
#define PELKO_DIGEST_MAX_INPUT 67108864

/* Writes the 32-byte SHA-256 of (input, length) to `output`. PELKO_BAD_ARGUMENT for bad or
 * overlapping ranges, PELKO_OVER_LIMIT for an input over PELKO_DIGEST_MAX_INPUT. */
pelko_status pelko_digest_sha256(const uint8_t* input, ptrdiff_t length, uint8_t* output);

/* A SHA-256 fed in pieces, in caller memory: the eight state words, the total length in bits and
 * the 64-byte block buffer (its fill is the total length in bytes modulo 64). */
typedef struct pelko_sha256_context {
    uint32_t state[8];
    uint64_t count;
    uint8_t block[64];
} pelko_sha256_context;

/* Starts a context from the standard initial hash values. */
void pelko_sha256_init(pelko_sha256_context* context);

/* Absorbs (bytes, length); a length of 0 is allowed and changes nothing. Never fails. */
void pelko_sha256_update(pelko_sha256_context* context, const uint8_t* bytes, size_t length);

/* Pads with the total length in bits and writes the 32-byte digest. Never fails; the context must
 * be started again before another use. */
void pelko_sha256_final(pelko_sha256_context* context, uint8_t* output);

#ifdef __cplusplus
}
#endif

#endif

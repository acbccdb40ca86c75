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

#ifdef __cplusplus
}
#endif

#endif

/* Base64url text (RFC 4648, section 5) as the native readers meet it: no padding, strict about
 * the alphabet and the unused bits of the last character. */
#ifndef PELKO_BASE64_H
#define PELKO_BASE64_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes unpadded base64url into bytes taken from the start of `scratch`. Answers an internal
 * error number of json_input.h: 0 with `bytes` and `count` set (zero bytes need no scratch),
 * PELKO_ERROR_INVALID_VALUE for a length of 4n + 1, a character outside the alphabet ("="
 * included) or non-zero unused bits, PELKO_JSON_SCRATCH_FULL when the bytes do not fit, and
 * PELKO_JSON_BAD_ARGUMENT for bad pointers or a text overlapping the scratch. */
uint32_t pelko_base64url_decode_alloc(void* scratch, size_t scratch_length, const uint8_t* text,
                                      ptrdiff_t length, const uint8_t** bytes, ptrdiff_t* count);

#ifdef __cplusplus
}
#endif

#endif

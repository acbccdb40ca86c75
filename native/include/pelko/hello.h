/* The hello exchange: the first request on a connection and the check of the host's reply. */
#ifndef PELKO_HELLO_H
#define PELKO_HELLO_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_COMPAT_REPLY_MAX 32768
#define PELKO_COMPAT_ARENA 131072

/* Writes the compact hello body for a request id of 1 to 64 bytes of UTF-8. PELKO_OUTPUT_TOO_SMALL
 * when the body does not fit `capacity` (the needed length is not reported). */
pelko_status pelko_compat_hello(const uint8_t* id, ptrdiff_t id_length, uint8_t* out,
                                ptrdiff_t capacity, ptrdiff_t* out_length);

/* Judges the host's hello reply: PELKO_OK when compatible, PELKO_UNSUPPORTED_VERSION,
 * PELKO_MALFORMED, PELKO_BAD_ARGUMENT (also for a reply over 32,768 bytes). `arena` holds the
 * parsed value tree. */
pelko_status pelko_compat_reply_check(const uint8_t* reply, ptrdiff_t reply_length, uint8_t* arena,
                                      ptrdiff_t arena_capacity);

#ifdef __cplusplus
}
#endif

#endif

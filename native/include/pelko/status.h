/* Statuses, byte ranges and session targets shared by every entry of the native core. */
#ifndef PELKO_STATUS_H
#define PELKO_STATUS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result of every native entry. 13-15, 18, 19, 21 and 22 belong to single families. */
typedef uint32_t pelko_status;

#define PELKO_OK 0u
#define PELKO_BAD_ARGUMENT 1u
#define PELKO_OUTPUT_TOO_SMALL 2u
#define PELKO_REFUSED_STATE 3u
#define PELKO_AUTHENTICATION_FAILED 4u
#define PELKO_REPLAY 5u
#define PELKO_OVER_LIMIT 6u
#define PELKO_WRONG_TARGET 7u
#define PELKO_SEQUENCE_GAP 8u
#define PELKO_ENTROPY_FAILURE 9u
#define PELKO_BUSY 10u
#define PELKO_MALFORMED 11u
#define PELKO_CONTROL_RECORD 12u
#define PELKO_CHANGED 16u
#define PELKO_UNAVAILABLE 17u
#define PELKO_UNSUPPORTED_VERSION 20u

/* One byte string inside a list: data may be null only when length is 0. */
typedef struct pelko_native_bytes {
    const uint8_t* data;
    ptrdiff_t length;
} pelko_native_bytes;

/* The address of one agent session: host, session and incarnation, 16 bytes each. */
typedef struct pelko_target {
    uint8_t host[16];
    uint8_t session[16];
    uint8_t incarnation[16];
} pelko_target;

/* Fills `length` bytes at `buffer` with random bytes; returns 0 when it did. */
typedef int32_t (*pelko_entropy_fn)(void* context, uint8_t* buffer, ptrdiff_t length);

/* The status of the shared translation table for an internal error number (outside 1-19: 1). */
pelko_status pelko_error_code(uint32_t internal_error);

/* Alignment every state block needs. */
size_t pelko_state_align(void);

#ifdef __cplusplus
}
#endif

#endif

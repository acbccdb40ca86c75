/* Statuses, byte ranges and session targets shared by every entry of the native core. */
#ifndef PELKO_STATUS_H
#define PELKO_STATUS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result of every native entry. The statuses from PELKO_CLARIFY on belong to single families,
 * each giving its own cause. */
typedef uint32_t pelko_status;

#define PELKO_OK 0u
#define PELKO_BAD_ARGUMENT 1u
#define PELKO_OUTPUT_TOO_SMALL 2u /* the needed length is reported where an entry has one */
#define PELKO_REFUSED_STATE 3u    /* foreign block, or a step the state does not allow */
#define PELKO_AUTHENTICATION_FAILED 4u
#define PELKO_REPLAY 5u
#define PELKO_OVER_LIMIT 6u
#define PELKO_WRONG_TARGET 7u
#define PELKO_SEQUENCE_GAP 8u
#define PELKO_ENTROPY_FAILURE 9u
#define PELKO_BUSY 10u
#define PELKO_MALFORMED 11u
#define PELKO_CONTROL_RECORD 12u /* a control record, left to the caller */
#define PELKO_CLARIFY 13u        /* the voice policy must ask which agent is meant */
#define PELKO_AMBIGUOUS 14u      /* several candidates fit */
#define PELKO_EXPIRED 15u        /* outside a grant's, invitation's or notice's time window */
#define PELKO_CHANGED 16u
#define PELKO_UNAVAILABLE 17u
#define PELKO_STALE 18u          /* a ticket, serial or generation no longer current */
#define PELKO_HISTORY_NEEDED 19u /* more history is needed than the state may hold */
#define PELKO_UNSUPPORTED_VERSION 20u
#define PELKO_RESERVED_21 21u /* kept for a single family; no entry returns it yet */
#define PELKO_RESERVED_22 22u /* kept for a single family; no entry returns it yet */

/* The status's name as its constant spells it without the prefix, in lower case ("bad_argument");
 * "unknown" for a value without a name. The text is static. */
const char* pelko_status_name(pelko_status status);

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

/* The status of the shared translation table for an internal error number; PELKO_BAD_ARGUMENT
 * outside 1 to 19. */
pelko_status pelko_error_code(uint32_t internal_error);

/* Alignment every state block needs. */
size_t pelko_state_align(void);

#ifdef __cplusplus
}
#endif

#endif

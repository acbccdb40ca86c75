/* Trust contexts of host key rotations: the 160-byte review record ("PLKTRUST"), read into its
 * fields and digest, the check of a host's trust status against it, and the check whether a
 * client that trusts a generation may adopt it. */
#ifndef PELKO_TRUST_CONTEXT_H
#define PELKO_TRUST_CONTEXT_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_TRUST_RECORD_LENGTH 160
#define PELKO_KEY_GENERATION_LEGACY 1u
#define PELKO_KEY_GENERATION_NUMBERED 2u

/* One generation of a host key; integers in the machine's order. */
typedef struct pelko_key_generation {
    uint32_t kind;
    uint32_t serial;
    uint8_t id[16];
    uint8_t public_key[32];
} pelko_key_generation;

/* A parsed review record with its digest. */
typedef struct pelko_trust_context {
    uint8_t host[16];
    uint8_t operation[16];
    pelko_key_generation previous;
    pelko_key_generation candidate;
    uint32_t reason;
    uint8_t digest[32];
} pelko_trust_context;

/* What a host presents as its trust status: it now speaks with `authenticated`, and has carried
 * the rotation to `stage` (1 published, 2 retiring, 3 retired). */
typedef struct pelko_trust_status {
    uint8_t host[16];
    pelko_key_generation authenticated;
    uint8_t digest[32];
    uint32_t stage;
    uint64_t grant_revision;
} pelko_trust_status;

/* What a client presents when it asks to adopt a rotation. */
typedef struct pelko_trust_adoption {
    uint8_t host[16];
    pelko_key_generation trusted;
    uint8_t digest[32];
    uint32_t evidence;  /* 0 unverified, 1 authenticated predecessor, 2 independently verified */
    uint32_t confirmed; /* 0 or 1 */
} pelko_trust_adoption;

/* PELKO_BAD_ARGUMENT for bad arguments; PELKO_UNSUPPORTED_VERSION for another size, magic or
 * version, or a non-zero reserved byte; PELKO_MALFORMED for any other invalid record; PELKO_OK
 * with `out` filled. */
pelko_status pelko_trust_context_parse(const uint8_t* record, ptrdiff_t length,
                                       pelko_trust_context* out);

/* Whether a host's status proves this rotation: PELKO_OK with `retiring` 1 when the stage is
 * retiring or retired, 0 when published. PELKO_BAD_ARGUMENT for bad arguments (the record or
 * the input overlapping the output, a stage above 3); PELKO_UNSUPPORTED_VERSION or
 * PELKO_MALFORMED as for parsing; PELKO_MALFORMED also for a malformed authenticated generation,
 * stage 0 or a grant revision of 2^63 or more; PELKO_CHANGED when host, authenticated generation
 * or digest are not the record's host, candidate and digest. */
pelko_status pelko_trust_context_check_status(const uint8_t* record, ptrdiff_t length,
                                              const pelko_trust_status* input, uint32_t* retiring);

/* PELKO_OK when the client may adopt the rotation; PELKO_BAD_ARGUMENT for bad arguments;
 * PELKO_UNSUPPORTED_VERSION or PELKO_MALFORMED as for parsing, PELKO_MALFORMED also for a
 * malformed trusted generation; PELKO_CHANGED when host, trusted generation or digest differ from
 * the record; PELKO_UNAVAILABLE when not confirmed or the evidence is too weak for the reason. */
pelko_status pelko_trust_context_check_adoption(const uint8_t* record, ptrdiff_t length,
                                                const pelko_trust_adoption* input);

#ifdef __cplusplus
}
#endif

#endif

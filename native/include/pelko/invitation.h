/* Enrollment invitations: the invitation JSON of versions 1 and 3, or its link
 * ("pelko://enroll/v1#" or "pelko://enroll/v3#" followed by the JSON in unpadded base64url),
 * read strictly into one fixed record. */
#ifndef PELKO_INVITATION_H
#define PELKO_INVITATION_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_INVITATION_MAX_INPUT 8192

/* Permissions an invitation grants. */
#define PELKO_INVITATION_VIEW 0u
#define PELKO_INVITATION_CONTROL 1u

/* A read invitation. Byte strings point into the caller's input or scratch and stay valid only
 * while both are unchanged; absent parts are zero and empty. */
typedef struct pelko_invitation {
    uint32_t version;    /* 1 or 3 */
    uint32_t permission; /* PELKO_INVITATION_VIEW or PELKO_INVITATION_CONTROL */
    uint8_t host[16];
    uint8_t host_public_key[32];
    uint8_t invite_id[16];
    uint8_t psk[32];
    int64_t expires_at; /* seconds since 1970 */
    uint32_t has_direct;
    uint32_t direct_port;
    pelko_native_bytes direct_address;
    uint32_t has_relay;
    uint32_t relay_version; /* 1 or 2 */
    uint32_t relay_epoch;   /* 0 for version 1 */
    uint32_t has_name;
    uint8_t relay_route[16];
    uint8_t relay_auth_public_key[32]; /* zero for version 1 */
    pelko_native_bytes relay_url;
    pelko_native_bytes name;
    uint32_t has_trust; /* 1 for version 3 */
    uint32_t reserved;
    uint8_t trust_digest[32];
    pelko_native_bytes trust_context; /* the 160-byte trust generation review record */
} pelko_invitation;

/* Reads an invitation JSON text or link of at most PELKO_INVITATION_MAX_INPUT bytes, taking all
 * the memory it needs from `scratch` (4 x the input length + 65,536 bytes is always enough).
 * PELKO_OK with `out` filled; PELKO_BAD_ARGUMENT for bad or overlapping ranges;
 * PELKO_OUTPUT_TOO_SMALL when the scratch cannot hold the decoded link text or trust record;
 * PELKO_MALFORMED for anything else that fails a check, the JSON step running out of scratch
 * included; PELKO_UNSUPPORTED_VERSION for a relay endpoint version other than 1 or 2;
 * PELKO_EXPIRED when "expires_at" is at or before `now`. `out` changes only on success. */
pelko_status pelko_invitation_parse(pelko_native_bytes input, int64_t now, void* scratch,
                                    size_t scratch_length, pelko_invitation* out);

#ifdef __cplusplus
}
#endif

#endif

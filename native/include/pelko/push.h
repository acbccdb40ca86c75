/* Push notices: the sealed "PLKP" record a host sends a device through the push service, the key
 * both derive, and the push receiver's Ed25519 device key and signed statements. */
#ifndef PELKO_PUSH_H
#define PELKO_PUSH_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_PUSH_RECORD_MIN 156u
#define PELKO_PUSH_RECORD_MAX 762u
#define PELKO_PUSH_PLAINTEXT_MAX 698u
/* Lifetime (expires at minus issued at) and lead (issued at ahead of the clock) of a notice. */
#define PELKO_PUSH_MAX_LIFETIME 3600u
#define PELKO_PUSH_MAX_LEAD 300u

#define PELKO_PUSH_PROVIDER_MAX 64u
#define PELKO_PUSH_PROJECT_MAX 96u
#define PELKO_PUSH_WORKTREE_MAX 96u
#define PELKO_PUSH_REQUEST_ID_MAX 128u
#define PELKO_PUSH_SUMMARY_MAX 160u
#define PELKO_PUSH_DECIDED_BY_MAX 64u

/* A decoded notice (768 bytes), integers in the machine's byte order. Text buffers are filled
 * from their start and the rest is zero. Category and de-duplication identifier are derived on
 * opening and ignored by sealing. */
typedef struct pelko_push_notice {
    pelko_target target;
    uint64_t attention_id;
    uint64_t sequence;
    uint64_t issued_at;
    uint64_t expires_at;
    uint32_t kind; /* 1 question, 2 approval, 3 finished, 4 failed */
    uint32_t provider_length;
    uint32_t project_length;
    uint8_t provider[64];
    uint8_t project[96];
    uint8_t dedup_id[32];
    uint32_t risk;    /* 0 none, 1 normal, 2 destructive */
    uint32_t outcome; /* 0 no clearing; 1 to 6 */
    uint32_t approvable;
    uint32_t decided_locally;
    uint32_t category; /* 0 attention, 1 approval, 2 approval in app, 3 question, 4 cleared */
    uint32_t worktree_length;
    uint32_t request_id_length;
    uint32_t summary_length;
    uint32_t decided_by_length;
    uint8_t worktree[96];
    uint8_t request_id[128];
    uint8_t summary[160];
    uint8_t decided_by[64];
} pelko_push_notice;

/* Opens a record for `receiver` from `host` under the 32-byte push key. `now` 0 skips the time
 * check; otherwise the notice must satisfy now < expires at and issued at <= now + 300.
 * PELKO_BAD_ARGUMENT for a missing pointer or overlapping ranges; PELKO_MALFORMED for a record
 * or notice that breaks a rule; PELKO_WRONG_TARGET for another receiver or host;
 * PELKO_AUTHENTICATION_FAILED for a wrong tag; PELKO_EXPIRED outside the time window. `notice`
 * is written only on success. */
pelko_status pelko_push_notice_open(const uint8_t* key, const uint8_t* host,
                                    const uint8_t* receiver, uint64_t now, const uint8_t* record,
                                    size_t length, pelko_push_notice* notice);

/* Seals `notice` for `receiver` with the caller's 24-byte nonce into `output`. `*length` is set
 * to 0 first and to the record's length on success. PELKO_BAD_ARGUMENT for a missing pointer,
 * overlapping ranges or a field out of range; PELKO_MALFORMED for a notice that breaks a rule;
 * PELKO_AUTHENTICATION_FAILED for an all-zero key, receiver or nonce; PELKO_OUTPUT_TOO_SMALL
 * when the record does not fit. The upgrade flag is always written clear. */
pelko_status pelko_push_notice_seal(const uint8_t* key, const uint8_t* receiver,
                                    const uint8_t* nonce, const pelko_push_notice* notice,
                                    uint8_t* output, size_t capacity, size_t* length);

/* The 16-byte receiver identity of a record's header, without opening it. PELKO_BAD_ARGUMENT
 * for a missing pointer; PELKO_MALFORMED for an empty record or a malformed header. */
pelko_status pelko_push_notice_receiver(const uint8_t* record, size_t length, uint8_t* receiver);

/* The 32-byte push key: HMAC-SHA-256 keyed by X25519(own, peer) over "pelko-push-key-v1", the
 * first identity and the second. PELKO_MALFORMED for an all-zero identity,
 * PELKO_AUTHENTICATION_FAILED for an all-zero shared value. */
pelko_status pelko_push_key(const uint8_t* secret, const uint8_t* peer, const uint8_t* first,
                            const uint8_t* second, uint8_t* key);

/* The relay route a statement is bound to, a 22-byte record: route (16 bytes), epoch (unsigned
 * 32-bit in the machine's byte order; 0 for version 1), version (1 legacy, 2 self-certifying),
 * region (0 global, 1 europe). */
#define PELKO_PUSH_ROUTE_SIZE 22u

/* Each statement entry answers PELKO_OK or, on any failure, PELKO_BAD_ARGUMENT; every pointer
 * is required (a token or topic may be absent with length 0) and outputs must not overlap
 * inputs. The signature is Ed25519 by the device key derived from the 32-byte secret. */
pelko_status pelko_push_receiver_device_key(const uint8_t* secret, uint8_t* public_key);
pelko_status pelko_push_receiver_sign_register(const uint8_t* secret, const uint8_t* route,
                                               uint64_t time, const uint8_t* nonce,
                                               const uint8_t* token, size_t token_length,
                                               const uint8_t* topic, size_t topic_length,
                                               uint32_t environment, uint8_t* signature);
pelko_status pelko_push_receiver_sign_own(const uint8_t* secret, const uint8_t* route,
                                          const uint8_t* registration, const uint8_t* challenge,
                                          uint8_t* signature);
pelko_status pelko_push_receiver_sign_revoke(const uint8_t* secret, const uint8_t* route,
                                             uint64_t issued, const uint8_t* nonce,
                                             uint8_t* signature);

#ifdef __cplusplus
}
#endif

#endif

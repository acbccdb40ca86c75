/* Numbers and small classifications every client shares: carrier liveness and retry delays,
 * client limits, exit outcomes, provider kinds, action verbs and the host-version check. */
#ifndef PELKO_CARRIER_POLICY_H
#define PELKO_CARRIER_POLICY_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* quiet_ms[0] then lapse_ms[1] for a heartbeat interval of 1,000 to 60,000 ms. */
pelko_status pelko_liveness(uint64_t interval_ms, uint64_t* out);

/* Retry kinds: terminalWatch 0, attentionMember 1, 2 (reserved). The delay lies in the upper
 * half of the capped exponential value, chosen by `random`. */
pelko_status pelko_retry_delay(uint32_t kind, uint32_t attempt, uint32_t random, uint32_t* out);

/* succeeded 0, stopped 1 (exit 130, 137, 143), failed 2; `status` is the signed 32-bit exit
 * status's bit pattern. */
pelko_status pelko_exit_outcome(uint32_t status, uint32_t* out);

/* agent 0 or terminal 1 for a known provider name; PELKO_BAD_ARGUMENT for any other
 * name. */
pelko_status pelko_provider_kind(const uint8_t* name, ptrdiff_t length, uint32_t* out);

/* The label itself, or "approve" for an empty label. PELKO_OUTPUT_TOO_SMALL when the buffer is
 * shorter than the result (the needed length is written). */
pelko_status pelko_action_verb(const uint8_t* label, ptrdiff_t label_length, uint8_t* buffer,
                               ptrdiff_t buffer_length, ptrdiff_t* written);

/* The limits every client enforces. */
typedef struct pelko_client_limits_record {
    uint64_t byte_limit;      /* 1,048,576: most UTF-8 bytes of one input */
    uint32_t limit256;        /* 256 */
    uint32_t limit32_count;   /* 32 */
    uint32_t phrase_limit;    /* 192: most bytes of a permission challenge's phrase */
    uint32_t token_length;    /* 32: exact bytes of a permission challenge's token */
    uint32_t invite_lifetime; /* 600: longest device invitation, in seconds */
    uint32_t reserved;
} pelko_client_limits_record;

pelko_status pelko_client_limits(pelko_client_limits_record* record);

/* Compatibility: current 0, update available 1, update required 2, application update
 * required 3. */
typedef struct pelko_host_version_record {
    uint8_t compatibility;
    uint8_t reserved[3];
    uint32_t protocol;       /* the protocol version this core speaks: 1 */
    uint32_t latest_build;   /* 8 */
    uint32_t latest_length;  /* 5 */
    uint8_t latest_text[32]; /* "0.1.1" followed by zero bytes */
} pelko_host_version_record;

/* Checks a host's version text and protocol number against this core. The record is cleared
 * first. PELKO_BAD_ARGUMENT for a null record, a null text with a length, or a record over the
 * text. */
pelko_status pelko_host_version(const uint8_t* text, ptrdiff_t length, uint32_t protocol,
                                pelko_host_version_record* record);

#ifdef __cplusplus
}
#endif

#endif

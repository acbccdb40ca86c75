/* Decisions every client makes alike: session groups and activity, failure classes, receipt
 * retries, account and quota window states, and device display names. */
#ifndef PELKO_CLIENT_POLICY_H
#define PELKO_CLIENT_POLICY_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Group: needsYou 0, working 1, idle 2. Outcome: live 0, ended 1, failed 2. */
typedef struct pelko_session_summary_out {
    uint32_t group;
    uint32_t outcome;
} pelko_session_summary_out;

/* Need: none 0, question 1, approval 2. exit_present is 0 or 1. */
pelko_status pelko_session_group(const uint8_t* status, ptrdiff_t status_length,
                                 const uint8_t* last_status, ptrdiff_t last_status_length,
                                 const uint8_t* activity, ptrdiff_t activity_length,
                                 uint32_t exit_present, int32_t exit_status, uint32_t need,
                                 pelko_session_summary_out* out);

/* need_and_flag: the need in the low 32 bits, the ended-turn flag (0 or 1) in bit 32, nothing
 * else. Activity: idle 0, running 1, waiting 2, finished 3, failed 4, interrupted 5, ended 6. */
pelko_status pelko_session_activity(const uint8_t* status, ptrdiff_t status_length,
                                    const uint8_t* last_status, ptrdiff_t last_status_length,
                                    const uint8_t* activity, ptrdiff_t activity_length,
                                    uint32_t exit_present, int32_t exit_status,
                                    uint64_t need_and_flag, uint32_t* out);

/* Class of a host failure code: other 0, hostBusy 1, timeout 2, permission 3, notFound 4,
 * notInstalled 5, signIn 6, invalid 7, stale 8, lineLimit 9, inputLimit 10, sessionEnded 11,
 * sessionBusy 12, version 13, confirmation 14, decisionUncertain 15. */
pelko_status pelko_failure_class_entry(const uint8_t* code, ptrdiff_t code_length, uint32_t* out);

typedef struct pelko_receipt_retry_out {
    uint32_t retry;    /* 1 when the receipt should be asked for again */
    uint32_t delay_ms; /* 0 when no retry is due */
} pelko_receipt_retry_out;

pelko_status pelko_receipt_retry(uint32_t direct, uint32_t succeeded, const uint8_t* state,
                                 ptrdiff_t state_length, const uint8_t* code, ptrdiff_t code_length,
                                 uint32_t not_dispatched, uint32_t attempt,
                                 pelko_receipt_retry_out* out);

/* One quota window: observed_at <= 0 means never observed. */
typedef struct pelko_account_window {
    int64_t observed_at;
    int64_t fresh_until;
    uint32_t capacity; /* 2 reads as limited */
    uint32_t reserved;
} pelko_account_window;

#define PELKO_ACCOUNT_MAX_WINDOWS 32

/* Account state: paused 0, signedOut 1, identityChanged 2, checkFailed 3, needsAttention 4,
 * balanceUnknown 5, needsCheck 6, limited 7, signedIn 8. enabled is 0 or 1; at most 32
 * windows. */
pelko_status pelko_account_state(uint32_t enabled, uint32_t authentication,
                                 const pelko_account_window* windows, ptrdiff_t count, int64_t now,
                                 uint32_t* out);

/* times[0] observed at, times[1] fresh until. notChecked 0, needsCheck 1, fresh 2. */
pelko_status pelko_window_state(const int64_t* times, int64_t now, uint32_t* out);

/* 1 when the text may be shown as a device's name, 0 when not. */
pelko_status pelko_display_name_valid(const uint8_t* text, ptrdiff_t length, uint32_t* out);

#ifdef __cplusplus
}
#endif

#endif

/* The voice policy: a session's proposals of acting tool calls, their confirmation on this
 * device and the receipt of their host command; the S references of agent sessions and the
 * resolution of the owner's words to one agent; and the session's attention to waiting agents.
 * Everything lives in one state block the caller owns. */
#ifndef PELKO_VOICE_POLICY_H
#define PELKO_VOICE_POLICY_H

#include <pelko/status.h>
#include <pelko/voice_tools.h>
#include <pelko/voice_trace.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_VOICE_POLICY_SIZE 155072u
/* Sessions last 15 minutes, proposals 5. */
#define PELKO_VOICE_SESSION_MS 900000u
#define PELKO_VOICE_PROPOSAL_MS 300000u
#define PELKO_VOICE_CANDIDATES 256u
#define PELKO_VOICE_ATTENTION_ITEMS 256u
#define PELKO_VOICE_ATTENTION_TARGETS 2048u

/* Statuses as the voice family reads them. */
#define PELKO_VOICE_UNRESOLVED 10u /* the held proposal's command is not resolved yet */
#define PELKO_VOICE_CLARIFY 13u
#define PELKO_VOICE_AMBIGUOUS 14u
#define PELKO_VOICE_EXPIRED 15u
#define PELKO_VOICE_CHANGED_CONTEXT 16u
#define PELKO_VOICE_PERMISSION 17u
#define PELKO_VOICE_STALE 18u

/* Proposal stages and actions. */
#define PELKO_VOICE_STAGE_PROPOSED 0u
#define PELKO_VOICE_STAGE_AWAITING_SAVE 1u
#define PELKO_VOICE_STAGE_ATTEMPTED 2u
#define PELKO_VOICE_STAGE_CANCELLED 3u
#define PELKO_VOICE_ACTION_PERSIST 0u
#define PELKO_VOICE_ACTION_DISPATCH 1u
#define PELKO_VOICE_ACTION_RECEIPT_ONLY 2u

typedef struct pelko_voice_policy_config {
    uint8_t session_id[16];
    uint8_t principal[16];
    uint64_t generation;
    uint8_t consent[32];
    uint64_t now_ms;
    uint32_t has_target;
    pelko_target target;
} pelko_voice_policy_config;

typedef struct pelko_voice_proposal_request {
    uint8_t id[16];
    uint32_t tool;
    pelko_target target;
    uint8_t context[32];
    uint64_t total;
} pelko_voice_proposal_request;

/* A held proposal as callers see it. state is the command's lifecycle code (draft 0 to
 * uncertain 5). */
typedef struct pelko_voice_proposal {
    uint8_t id[16];
    uint32_t tool;
    pelko_target target;
    uint8_t digest[32];
    uint8_t context[32];
    uint64_t expires_ms;
    uint32_t stage;
    uint32_t state;
    uint64_t written;
    uint64_t total;
} pelko_voice_proposal;

typedef struct pelko_voice_confirmation {
    uint32_t version; /* 1 */
    uint8_t principal[16];
    uint64_t generation;
    uint8_t consent[32];
    uint8_t proposal_digest[32];
} pelko_voice_confirmation;

typedef struct pelko_voice_confirmation_scope {
    pelko_target target;
    uint8_t context[32];
} pelko_voice_confirmation_scope;

size_t pelko_voice_policy_size(void);

/* PELKO_BAD_ARGUMENT for bad memory or config, an all-zero session id, principal, consent or
 * (with has_target 1) target identifier; PELKO_VOICE_EXPIRED when the deadline would not fit. */
pelko_status pelko_voice_policy_init(void* memory, size_t size,
                                     const pelko_voice_policy_config* config);

/* Zeroes the whole block when it is a live policy block; anything else is left alone. */
void pelko_voice_policy_wipe(void* state);

pelko_status pelko_voice_policy_propose(void* state, const pelko_voice_proposal_request* request,
                                        const uint8_t* arguments, size_t arguments_length,
                                        uint64_t now_ms, pelko_voice_proposal* out);

/* `action` is PELKO_VOICE_ACTION_PERSIST or PELKO_VOICE_ACTION_RECEIPT_ONLY. */
pelko_status pelko_voice_policy_confirm(void* state, const pelko_voice_confirmation* confirmation,
                                        const pelko_voice_confirmation_scope* scope,
                                        const uint8_t* arguments, size_t arguments_length,
                                        uint64_t now_ms, uint32_t* action);

/* The steps after a confirmation name the held proposal by its 16-byte id and 32-byte digest. */
pelko_status pelko_voice_policy_saved(void* state, const uint8_t* id, const uint8_t* digest,
                                      uint32_t* action);
pelko_status pelko_voice_policy_save_failed(void* state, const uint8_t* id, const uint8_t* digest);
pelko_status pelko_voice_policy_recover(void* state, const uint8_t* id, const uint8_t* digest);
pelko_status pelko_voice_policy_reconcile(void* state, const uint8_t* id, const uint8_t* digest,
                                          uint32_t observed_state, uint64_t observed_written);
pelko_status pelko_voice_policy_cancel(void* state, const uint8_t* id, const uint8_t* digest,
                                       uint32_t* withdrawn);

/* The held proposal at any stage; PELKO_REFUSED_STATE when none is held. Leaves no diagnostic. */
pelko_status pelko_voice_policy_current(void* state, pelko_voice_proposal* out);

/* Takes the oldest step diagnostic out of the block's ring (`read` 1), or reports the ring empty
 * (`read` 0). */
pelko_status pelko_voice_policy_read_diagnostic(void* state, pelko_voice_diagnostic* out,
                                                uint32_t* read);

/* "S" and 8 lower-case hexadecimal digits derived from the target. */
pelko_status pelko_voice_session_reference(const pelko_target* target, uint8_t* out);

/* One agent the owner may mean: its S reference and the words that name it. */
typedef struct pelko_voice_candidate {
    pelko_target target;
    pelko_voice_bytes reference;
    pelko_voice_bytes name;
    pelko_voice_bytes project;
    pelko_voice_bytes host;
} pelko_voice_candidate;

/* The index of the one candidate the words name: PELKO_VOICE_CLARIFY (no words, no bound
 * target), PELKO_VOICE_AMBIGUOUS (several fit), PELKO_WRONG_TARGET (none, or not the bound one),
 * PELKO_VOICE_EXPIRED, PELKO_VOICE_PERMISSION (not initialised), PELKO_OVER_LIMIT (over 256). */
pelko_status pelko_voice_candidate_resolve(const void* state,
                                           const pelko_voice_candidate* candidates, size_t count,
                                           pelko_voice_bytes words, uint64_t now_ms,
                                           uint64_t* index);

/* Kinds: question 0, approval 1, failed 2, finished 3. */
typedef struct pelko_voice_attention {
    pelko_target target;
    uint64_t sequence;
    uint32_t kind;
} pelko_voice_attention;

/* Attention is offered only while the four values read 1, 1, 0, 0. */
typedef struct pelko_voice_attention_gate {
    uint8_t value[4];
} pelko_voice_attention_gate;

/* `result`: 0 a new waiting item, 1 already known or kept quietly, 2 outside the bound target.
 * PELKO_OVER_LIMIT when a table is full. */
pelko_status pelko_voice_attention_observe(void* state, const pelko_voice_attention* record,
                                           uint32_t* result);
pelko_status pelko_voice_attention_observe_quietly(void* state, const pelko_voice_attention* record,
                                                   uint32_t* result);
/* At most one item per target, the most urgent groups first; capacity 1 to 256. */
pelko_status pelko_voice_attention_list(const void* state, const pelko_voice_attention_gate* gate,
                                        pelko_voice_attention* out, size_t capacity, size_t* count);
pelko_status pelko_voice_attention_next(const void* state, const pelko_voice_attention_gate* gate,
                                        pelko_voice_attention* out, uint32_t* found);
/* PELKO_REFUSED_STATE when no such item is held. */
pelko_status pelko_voice_attention_dismiss(void* state, const pelko_target* target,
                                           uint64_t sequence);
pelko_status pelko_voice_attention_clear(void* state, const pelko_target* target, uint64_t through,
                                         uint64_t* count);

/* Whether `text` tells of a failed or finished turn of `agent` (kinds 2 and 3). */
pelko_status pelko_voice_outcome_mentioned(pelko_voice_bytes text, pelko_voice_bytes agent,
                                           pelko_voice_bytes detail, uint8_t kind, uint32_t* out);
/* Whether the last components of two paths are equal, ASCII case folded. */
pelko_status pelko_voice_same_folder(pelko_voice_bytes path, pelko_voice_bytes other,
                                     uint32_t* out);

#ifdef __cplusplus
}
#endif

#endif

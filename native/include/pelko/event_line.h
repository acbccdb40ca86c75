/* Session event lines: the strict reading of one conversation line a host sends (one JSON object
 * of version 1, 48 keys, fixed vocabularies) into a flat record, and the token usage objects it
 * carries. Texts, lists and the "data" value of a record point into the caller's arena. */
#ifndef PELKO_EVENT_LINE_H
#define PELKO_EVENT_LINE_H

#include <pelko/json_input.h>
#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Largest line read, without its newline. */
#define PELKO_EVENT_LINE_MAX 2097152u
/* Most token usage objects under "token_models". */
#define PELKO_EVENT_TOKEN_MODELS_MAX 64u

/* Why a line (or a merge of it) was refused: internal codes, 0 for none. */
#define PELKO_LINE_TOO_DEEP 27u
#define PELKO_LINE_UNBALANCED 28u
#define PELKO_LINE_OUT_OF_MEMORY 30u
#define PELKO_LINE_DUPLICATE_MEMBER 34u
#define PELKO_LINE_JSON_SYNTAX 38u
#define PELKO_LINE_JSON_INCOMPLETE 39u
#define PELKO_LINE_NOT_UTF8 151u
#define PELKO_LINE_NOTICE_MISSING 156u
#define PELKO_LINE_NOTICE_INVALID 157u
#define PELKO_LINE_NOTICE_WORD 178u
#define PELKO_LINE_UNSUPPORTED_VERSION 219u
#define PELKO_LINE_SIZE 233u
#define PELKO_LINE_INVALID_FIELD 238u
#define PELKO_LINE_CONFLICTING_TOOL_STATUS 243u

/* Vocabularies, in the order of their words. */
#define PELKO_PROVIDER_CLAUDE 0u
#define PELKO_PROVIDER_ACP 1u
#define PELKO_PROVIDER_CODEX 2u
#define PELKO_PROVIDER_OPENCODE 3u
#define PELKO_PROVIDER_TERMINAL 4u

#define PELKO_KIND_SESSION 0u
#define PELKO_KIND_TURN 1u
#define PELKO_KIND_MESSAGE 2u
#define PELKO_KIND_REASONING 3u
#define PELKO_KIND_TOOL_CALL 4u
#define PELKO_KIND_TOOL_RESULT 5u
#define PELKO_KIND_FILE_EDIT 6u
#define PELKO_KIND_COMMAND 7u
#define PELKO_KIND_QUESTION 8u
#define PELKO_KIND_APPROVAL 9u
#define PELKO_KIND_APPROVAL_CANCELLED 10u
#define PELKO_KIND_STATUS 11u
#define PELKO_KIND_CONTROL 12u

#define PELKO_SCOPE_TURN 0u
#define PELKO_SCOPE_SESSION 1u
#define PELKO_SCOPE_HISTORICAL 2u

#define PELKO_ROLE_USER 0u
#define PELKO_ROLE_ASSISTANT 1u

#define PELKO_PHASE_WORKING 0u
#define PELKO_PHASE_WAITING 1u
#define PELKO_PHASE_FINISHED 2u
#define PELKO_PHASE_FAILED 3u
#define PELKO_PHASE_INTERRUPTED 4u
#define PELKO_PHASE_STOPPING 5u
#define PELKO_PHASE_UNCERTAIN 6u

#define PELKO_TOOL_PENDING 0u
#define PELKO_TOOL_RUNNING 1u
#define PELKO_TOOL_COMPLETED 2u
#define PELKO_TOOL_FAILED 3u
#define PELKO_TOOL_DENIED 4u
#define PELKO_TOOL_INTERRUPTED 5u
#define PELKO_TOOL_UNKNOWN 6u

#define PELKO_CONTROL_REQUEST 0u
#define PELKO_CONTROL_SUCCESS 1u
#define PELKO_CONTROL_FAILED 2u
#define PELKO_CONTROL_CANCELLED 3u

#define PELKO_ORIGIN_HUMAN 0u
#define PELKO_ORIGIN_BACKGROUND 1u

#define PELKO_OUTCOME_APPROVED 0u
#define PELKO_OUTCOME_DENIED 1u
#define PELKO_OUTCOME_ANSWERED 2u
#define PELKO_OUTCOME_WITHDRAWN 3u
#define PELKO_OUTCOME_CLOSED 4u

#define PELKO_RISK_NORMAL 0u
#define PELKO_RISK_DESTRUCTIVE 1u

#define PELKO_TOKEN_BASIS_MESSAGE 0u
#define PELKO_TOKEN_BASIS_SESSION_SNAPSHOT 1u

/* A bump region over caller memory; a call takes from `used` on and leaves it advanced past what
 * its record refers to. The caller resets it by setting `used` back. */
typedef struct pelko_line_arena {
    uint8_t* base;
    size_t size;
    size_t used;
} pelko_line_arena;

/* A text of a record; `present` tells an absent key from an empty string where that matters. */
typedef struct pelko_event_text {
    const uint8_t* data;
    size_t length;
    uint8_t present;
} pelko_event_text;

/* A small enumeration or flag that may be absent. */
typedef struct pelko_event_word {
    uint8_t present;
    uint8_t value;
} pelko_event_word;

typedef struct pelko_token_usage {
    pelko_event_text native_session;
    pelko_event_text native_id;
    pelko_event_text model; /* empty when absent */
    uint64_t input;
    uint64_t output;
    uint64_t cache_read;
    uint64_t cache_write;
    uint64_t reasoning;
    uint8_t has_reasoning; /* absent or null leaves reasoning absent, unlike the other counts */
    uint64_t total;
    pelko_event_text day; /* empty when absent */
    uint32_t basis;
    uint32_t reason; /* 0, or PELKO_LINE_INVALID_FIELD */
} pelko_token_usage;

typedef struct pelko_provider_notice {
    uint8_t present;
    uint8_t reason;   /* usage_limit 0 .. provider_error 9 */
    uint8_t recovery; /* unknown 0, automatic 1, stopped 2, warning 3 */
    uint8_t has_resets_at;
    uint8_t has_retry_delay;
    int64_t resets_at; /* seconds, 0 .. 9,223,372,036,854,775 */
    uint32_t retry_delay_ms;
} pelko_provider_notice;

typedef struct pelko_truncated_value {
    uint64_t start;
    uint64_t end;
    uint64_t decoded_bytes;
    uint64_t kept_bytes;
    pelko_event_text field; /* empty when absent */
    uint8_t has_wire_bytes;
    uint64_t wire_bytes;
} pelko_truncated_value;

typedef struct pelko_normalized_event {
    uint16_t version;
    uint8_t provider;
    uint8_t kind;
    uint8_t scope;
    uint8_t delta;
    uint8_t server_side;
    uint8_t has_request_number;
    uint8_t has_block_index;
    uint8_t has_exit_status;
    uint8_t has_provider_record_bytes;
    uint8_t has_at;
    int64_t request_number;
    uint32_t block_index;
    int32_t exit_status;
    uint64_t provider_record_bytes;
    int64_t at;
    pelko_event_text session_id; /* empty when absent */
    pelko_event_text turn_id;
    pelko_event_text event_id;
    pelko_event_text message_id;
    pelko_event_text content_id;
    pelko_event_text parent_tool_id;
    pelko_event_text tool_id;
    pelko_event_text request_id;
    pelko_event_text name;
    pelko_event_text text;
    pelko_event_text decided_by; /* the texts from here on are empty when absent */
    pelko_event_text answer;
    pelko_event_text review_reason;
    pelko_event_text risk_reason;
    pelko_event_text risk_action;
    pelko_event_text path;
    pelko_event_word role;
    pelko_event_word phase;
    pelko_event_word tool_status;
    pelko_event_word control_status;
    pelko_event_word origin;
    pelko_event_word outcome;
    pelko_event_word risk;
    pelko_event_word decided_locally;
    pelko_event_word can_approve;
    const pelko_json_value* data; /* null when absent or JSON null */
    pelko_provider_notice notice;
    pelko_token_usage token_usage; /* all zero when absent */
    const pelko_token_usage* token_models;
    size_t token_model_count;
    const pelko_truncated_value* truncated_values;
    size_t truncated_count;
    uint16_t reason; /* 0 when the line was accepted */
} pelko_normalized_event;

/* Arena room that always holds the record of a line of `length` bytes: its value tree, the
 * token usage records, the room taken for its truncation entries and the scratch of the repeated
 * name check. */
size_t pelko_event_line_arena_bound(size_t length);

/* Checks one line (without its newline) and fills `event`, setting its reason. Answers the status
 * of that reason (pelko_event_line_status), or PELKO_BAD_ARGUMENT for null pointers, a bad range
 * or an arena whose `used` exceeds its size. */
pelko_status pelko_projection_normalize_line(pelko_normalized_event* event, pelko_line_arena* arena,
                                             const uint8_t* line, size_t length);

/* Checks one token usage object; fills `usage` and answers its reason (0 or
 * PELKO_LINE_INVALID_FIELD, the other fields then meaningless). */
uint32_t pelko_projection_read_token_usage(pelko_token_usage* usage, const pelko_json_value* value);

/* The status of a refusal reason: 30 and 233 give PELKO_OVER_LIMIT, 219
 * PELKO_UNSUPPORTED_VERSION, 0 PELKO_OK and every other reason PELKO_MALFORMED. */
pelko_status pelko_event_line_status(uint32_t reason);

#ifdef __cplusplus
}
#endif

#endif

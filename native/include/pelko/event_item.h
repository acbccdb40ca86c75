/* Conversation items made from session event lines: which item a line belongs to, the texts a
 * tool item shows (command, edit diff, output), how a line folds into its item, and the values
 * an item shows but never stores. */
#ifndef PELKO_EVENT_ITEM_H
#define PELKO_EVENT_ITEM_H

#include <pelko/event_line.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Memory the owner of a projection lends it. `allocate` answers null when it cannot; `release`
 * is given back exactly what `allocate` handed out, with its size. */
typedef struct pelko_allocator {
    void* context;
    void* (*allocate)(void* context, size_t size, size_t align);
    void (*release)(void* context, void* memory, size_t size);
} pelko_allocator;

/* Lets the unnamed chunks of one delta stream continue one item; it holds only two digests. */
typedef struct pelko_delta_identity_cache {
    uint8_t valid;
    uint8_t base[32];
    uint8_t identity[32];
} pelko_delta_identity_cache;

/* SHA-256 over "pelko.conversation.item.v1" followed by each part as its length in 8 bytes
 * big-endian and its bytes. */
void pelko_item_digest(uint8_t output[32], const pelko_native_bytes* parts, size_t count);

/* The 32-byte identity of the item `event` belongs to; `record_id` is the 16-byte message id of
 * the host record that carried the line and `position` the line's 0-based place in it. Updates
 * the cache; never fails (the line must have been accepted). */
void pelko_projection_item_identity(uint8_t output[32], const pelko_target* target,
                                    const pelko_normalized_event* event,
                                    const uint8_t record_id[16], uint64_t position,
                                    pelko_delta_identity_cache* cache);

/* Limits of the texts a tool item shows. */
#define PELKO_TOOL_COMMAND_MAX 4096u
#define PELKO_TOOL_DIFF_MAX 65536u
#define PELKO_TOOL_OUTPUT_MAX 16384u

/* An owned text: exactly sized, allocated from the projection's allocator (null when empty). */
typedef struct pelko_bounded_text {
    uint8_t* data;
    size_t length;
    uint32_t reason; /* 0, or PELKO_LINE_OUT_OF_MEMORY */
} pelko_bounded_text;

/* The first non-null member named one of `names` (one to three), direct members before nested
 * ones, searched to three levels from `depth` (callers pass 0) and never inside "pelkoReview". */
const pelko_json_value* pelko_json_find_member(const pelko_json_value* value,
                                               const pelko_native_bytes* names, size_t count,
                                               uint32_t depth);

/* The command line a tool ran (4,096 bytes, the beginning kept); `name` is the event's name or
 * null. */
pelko_bounded_text pelko_projection_command_text(const pelko_allocator* allocator, uint32_t kind,
                                                 const pelko_event_text* name,
                                                 const pelko_json_value* data);
/* The tail of what a tool printed (16,384 bytes, the end kept). */
pelko_bounded_text pelko_projection_tool_output(const pelko_allocator* allocator,
                                                const pelko_json_value* data);
/* One unified diff of whichever edit shape "data" holds (65,536 bytes, the beginning kept). */
pelko_bounded_text pelko_projection_edit_diff(const pelko_allocator* allocator,
                                              const pelko_event_text* name,
                                              const pelko_json_value* data);
void pelko_bounded_text_release(const pelko_allocator* allocator, pelko_bounded_text* text);

/* Answer delivery states of a stored item. */
#define PELKO_DELIVERY_SENT 0u
#define PELKO_DELIVERY_REJECTED 1u

/* A text an item owns. */
typedef struct pelko_item_text {
    uint8_t* data;
    size_t length;
} pelko_item_text;

/* The fields of a stored item a line decides, besides its text. */
typedef struct pelko_item_body {
    uint8_t kind;
    uint8_t provider;
    uint8_t server_side;
    uint8_t decided_locally;
    uint8_t has_exit_status;
    uint8_t has_exit_code;
    uint8_t has_duration;
    uint8_t has_admitted_at;
    uint8_t has_decided_at;
    int32_t exit_status;
    int32_t exit_code;
    int64_t duration;
    int64_t admitted_at;
    int64_t decided_at;
    pelko_item_text turn_id;
    pelko_item_text name;
    pelko_item_text request_id;
    pelko_item_text parent_tool_id;
    pelko_item_text tool_id;
    pelko_item_text review_reason;
    pelko_item_text risk_reason;
    pelko_item_text risk_action;
    pelko_item_text path;
    pelko_item_text detail; /* the line's "data" as compact JSON */
    pelko_item_text command;
    pelko_item_text diff;
    pelko_item_text output;
    pelko_item_text decided_by;
    pelko_item_text answer;
    pelko_event_word role;
    pelko_event_word origin;
    pelko_event_word can_approve;
    pelko_event_word risk;
    pelko_event_word phase;
    pelko_event_word tool_status;
    pelko_event_word outcome;
    pelko_event_word delivery;
    pelko_provider_notice notice;
    uint16_t reason; /* 0, PELKO_LINE_OUT_OF_MEMORY or PELKO_LINE_CONFLICTING_TOOL_STATUS */
} pelko_item_body;

/* Folds `event` into `existing` (null for a new item) as a fresh body that owns copies of all it
 * keeps; `existing` is never changed. A refused merge leaves `body` owning nothing. Answers the
 * status of the body's reason (PELKO_OVER_LIMIT, PELKO_MALFORMED), or PELKO_BAD_ARGUMENT. */
pelko_status pelko_projection_merge_item(pelko_item_body* body, const pelko_allocator* allocator,
                                         const pelko_normalized_event* event,
                                         const pelko_item_body* existing);

/* Gives every text of a body back to the allocator and leaves it empty. */
void pelko_item_body_release(const pelko_allocator* allocator, pelko_item_body* body);

/* Step and request states; none is all bits set. */
#define PELKO_STATE_NONE 0xffffffffu
#define PELKO_STEP_RUNNING 0u
#define PELKO_STEP_SUCCEEDED 1u
#define PELKO_STEP_FAILED 2u
#define PELKO_STEP_STOPPED 3u
#define PELKO_STEP_DENIED 4u
#define PELKO_STEP_WAITING 5u
#define PELKO_REQUEST_WAITING 0u
#define PELKO_REQUEST_ANSWER_SENT 1u
#define PELKO_REQUEST_ANSWER_REJECTED 2u
#define PELKO_REQUEST_DECIDED 3u
#define PELKO_REQUEST_WITHDRAWN 4u
#define PELKO_REQUEST_CLOSED 5u

/* What an item shows that its body holds only in parts. The texts point into the body. */
typedef struct pelko_projection_item {
    uint32_t step_state;
    uint32_t request_state;
    uint8_t has_exit_code;
    uint8_t has_duration;
    int32_t exit_code;
    int64_t duration;
    pelko_native_bytes risk_action;
    pelko_native_bytes path;
    pelko_native_bytes command;
    pelko_native_bytes diff;
    pelko_native_bytes output;
    /* Left as the caller set them when the item has no notice. */
    int32_t notice_reason;
    int32_t notice_recovery;
    int64_t resets_at; /* milliseconds, 0 for none */
    int64_t retry_at;  /* milliseconds, 0 for none */
} pelko_projection_item;

/* Fills the derived values of `item` from `body`; `pending` is the item's pending flag. */
void pelko_projection_publish_item(pelko_projection_item* item, const pelko_item_body* body,
                                   uint32_t pending);

#ifdef __cplusplus
}
#endif

#endif

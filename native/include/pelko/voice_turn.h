/* The voice turn: event by event, what the voice layer does next in a spoken conversation with a
 * hosted voice model, and the tool-result messages of the current request. One state block in
 * caller memory; results are read and written in a scratch the caller lends for one call. */
#ifndef PELKO_VOICE_TURN_H
#define PELKO_VOICE_TURN_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_VOICE_TURN_SIZE 155984u
#define PELKO_VOICE_TURN_MAX_CALLS 6u
#define PELKO_VOICE_TURN_IDS 128u
#define PELKO_VOICE_TURN_ID_MAX 200u
#define PELKO_VOICE_TURN_SAY_MAX 2048u
#define PELKO_VOICE_TURN_CALL_ID_MAX 256u
#define PELKO_VOICE_TURN_NAME_MAX 64u
#define PELKO_VOICE_TURN_TEXT_MAX 12000u
#define PELKO_VOICE_TURN_FRAGMENTS 64u
#define PELKO_VOICE_TURN_RESULTS 64u
/* The area one tool-result message is written in, and the store's text area. */
#define PELKO_VOICE_TURN_MESSAGE_AREA 48000u
/* What a face lends first: this plus eight bytes per byte of the event's text. */
#define PELKO_VOICE_TURN_SCRATCH 65536u
#define PELKO_VOICE_TURN_SCRATCH_MAX 67108864u

/* Event kinds. */
#define PELKO_VOICE_TURN_HEARD 0u
#define PELKO_VOICE_TURN_ANNOUNCE 1u
#define PELKO_VOICE_TURN_BEGIN 2u
#define PELKO_VOICE_TURN_INFER 3u
#define PELKO_VOICE_TURN_CHECK 4u
#define PELKO_VOICE_TURN_RESPOND 5u
#define PELKO_VOICE_TURN_DELIVER 6u
#define PELKO_VOICE_TURN_HOLD 7u
#define PELKO_VOICE_TURN_KEEP 8u
#define PELKO_VOICE_TURN_RESUME 9u
#define PELKO_VOICE_TURN_DROP 10u
#define PELKO_VOICE_TURN_SETTLE 11u
#define PELKO_VOICE_TURN_INTERRUPT 12u
#define PELKO_VOICE_TURN_CLOSE 13u

/* Effects of an outcome. */
#define PELKO_VOICE_EFFECT_NONE 0u
#define PELKO_VOICE_EFFECT_IGNORE 1u
#define PELKO_VOICE_EFFECT_SUPERSEDED 2u
#define PELKO_VOICE_EFFECT_PREPARE 3u
#define PELKO_VOICE_EFFECT_BEGIN 4u
#define PELKO_VOICE_EFFECT_INFER 5u
#define PELKO_VOICE_EFFECT_CLARIFY 6u
#define PELKO_VOICE_EFFECT_TELL 7u
#define PELKO_VOICE_EFFECT_CONFIRM 8u
#define PELKO_VOICE_EFFECT_INVOKE 9u
#define PELKO_VOICE_EFFECT_STALE 10u
#define PELKO_VOICE_EFFECT_REPLAN 11u
#define PELKO_VOICE_EFFECT_PROGRESS 12u
#define PELKO_VOICE_EFFECT_CONCLUDE 13u

/* Event flags. */
#define PELKO_VOICE_TURN_FLAG 1u
#define PELKO_VOICE_TURN_REVIEW 2u
#define PELKO_VOICE_TURN_SPOKEN 8u

/* Snapshot flags. */
#define PELKO_VOICE_TURN_ACTIVE 1u
#define PELKO_VOICE_TURN_CUTOFF_SET 2u
#define PELKO_VOICE_TURN_PREVIOUS_CUTOFF_SET 4u
#define PELKO_VOICE_TURN_HELD 8u
#define PELKO_VOICE_TURN_OPEN 16u

typedef struct pelko_voice_turn_call {
    pelko_native_bytes call_id;
    pelko_native_bytes name;
    pelko_native_bytes arguments;
} pelko_voice_turn_call;

typedef struct pelko_voice_turn_event {
    uint32_t kind;
    uint32_t flags;
    uint32_t state; /* 0 pending, 1 completed, 2 rejected, 3 uncertain */
    uint32_t call_count;
    uint64_t revision;
    uint64_t at_ms;
    uint64_t end_ms;
    pelko_native_bytes text;
    const pelko_voice_turn_call* calls;
} pelko_voice_turn_event;

typedef struct pelko_voice_turn_outcome {
    uint32_t effect;
    uint32_t reserved;
    uint64_t revision;
    pelko_native_bytes text; /* into the state block, until the next entry that changes it */
} pelko_voice_turn_outcome;

typedef struct pelko_voice_turn_snapshot {
    uint64_t revision;
    uint64_t cutoff_ms;
    uint64_t previous_cutoff_ms;
    uint32_t flags;
    uint32_t fragment_count;
    uint32_t seen_count;
    uint32_t reserved;
    pelko_native_bytes request_id;
    pelko_native_bytes person_text;
    pelko_native_bytes assistant_text;
} pelko_voice_turn_snapshot;

typedef struct pelko_voice_turn_fragment {
    uint32_t speaker; /* 0 person, 1 assistant */
    uint32_t reserved;
    uint64_t start_ms;
    uint64_t end_ms;
    pelko_native_bytes text;
} pelko_voice_turn_fragment;

/* The calls accepted from the last response with calls, in the order their results are to be
 * delivered. accepted_mask bit i: call i of that response was accepted (slot k holds the k-th
 * set bit's call); repeated_mask bit i: refused as a repeated read. */
typedef struct pelko_voice_turn_batch {
    uint32_t accepted_mask;
    uint32_t repeated_mask;
    uint32_t accepted;
    uint32_t delivered;
    uint32_t pending;
    uint32_t response;
    pelko_native_bytes call_id[PELKO_VOICE_TURN_MAX_CALLS];
    pelko_native_bytes name[PELKO_VOICE_TURN_MAX_CALLS];
} pelko_voice_turn_batch;

/* One stored tool-result message of the current request, in the order stored. The message is
 * empty once its text was dropped for room, or when it did not fit its area. */
typedef struct pelko_voice_turn_result {
    pelko_native_bytes call_id;
    pelko_native_bytes name;
    pelko_native_bytes message;
    uint64_t key;
    uint32_t response;
    uint32_t present;
} pelko_voice_turn_result;

size_t pelko_voice_turn_size(void);
pelko_status pelko_voice_turn_init(void* memory, size_t size);
pelko_status pelko_voice_turn_apply(void* state, const pelko_voice_turn_event* event,
                                    uint8_t* scratch, size_t scratch_length,
                                    pelko_voice_turn_outcome* outcome);
pelko_status pelko_voice_turn_read(const void* state, pelko_voice_turn_snapshot* out);
pelko_status pelko_voice_turn_fragment_at(const void* state, uint32_t index,
                                          pelko_voice_turn_fragment* out);
pelko_status pelko_voice_turn_has_seen(const void* state, pelko_native_bytes text, uint32_t* out);
pelko_status pelko_voice_turn_request_text(const void* state, uint64_t revision, uint8_t* buffer,
                                           size_t capacity, size_t* length);
pelko_status pelko_voice_turn_batch_read(const void* state, pelko_voice_turn_batch* out);
pelko_status pelko_voice_turn_result_count(const void* state, uint32_t* out);
pelko_status pelko_voice_turn_result_at(const void* state, uint32_t index,
                                        pelko_voice_turn_result* out);

/* The read key of a call: 0 unless it names a reading tool with a non-empty argument text. */
uint64_t pelko_voice_turn_read_key(pelko_native_bytes name, pelko_native_bytes arguments);

/* Writes the tool-result message of a call into the scratch: PELKO_OK with `message` (empty when
 * it does not fit 48,000 bytes), PELKO_BAD_ARGUMENT for a result that does not read or bad
 * ranges, PELKO_OUTPUT_TOO_SMALL when the scratch cannot hold the reading and the message. */
pelko_status pelko_voice_turn_write_result(pelko_native_bytes call_id, pelko_native_bytes name,
                                           pelko_native_bytes result, uint8_t* scratch,
                                           size_t scratch_length, pelko_native_bytes* message);

/* The text to speak for a lone call's result: 1 with `say` pointing into the scratch, or 0. */
uint32_t pelko_voice_turn_say(pelko_native_bytes result, uint8_t* scratch, size_t scratch_length,
                              pelko_native_bytes* say);

/* The code of an error state of a tool result (0 to 17), or -1; `spoken` (may be null) is 1 for
 * the states whose say text is spoken directly. */
int32_t pelko_voice_tool_error_code(pelko_native_bytes state, uint32_t* spoken);

/* The two fixed notices of a call the turn does not run. */
pelko_native_bytes pelko_voice_turn_notice_not_alone(void);
pelko_native_bytes pelko_voice_turn_notice_already_read(void);

#ifdef __cplusplus
}
#endif

#endif

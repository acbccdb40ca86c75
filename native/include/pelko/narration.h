/* Narration: the read-aloud progress of one answer as a 216-byte stage machine state, which the
 * caller stores and hands back with the next request. */
#ifndef PELKO_NARRATION_H
#define PELKO_NARRATION_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_NARRATION_STATE_SIZE 216u
#define PELKO_NARRATION_MAX_ANSWER 524288u
#define PELKO_NARRATION_MAX_SECTION 2048u

/* Stages. */
#define PELKO_NARRATION_READY 0u
#define PELKO_NARRATION_CLAIMED 1u
#define PELKO_NARRATION_COMPLETED 2u
#define PELKO_NARRATION_UNCERTAIN 3u
#define PELKO_NARRATION_ACKNOWLEDGED 4u
#define PELKO_NARRATION_CORRECTED 5u
#define PELKO_NARRATION_PAUSED 6u

/* Actions. */
#define PELKO_NARRATION_OBSERVE 0u
#define PELKO_NARRATION_CLAIM 1u
#define PELKO_NARRATION_COMPLETE 2u
#define PELKO_NARRATION_RECOVER 3u
#define PELKO_NARRATION_ACKNOWLEDGE 4u
#define PELKO_NARRATION_REPEAT_SECTION 5u
#define PELKO_NARRATION_INSPECT 6u
#define PELKO_NARRATION_STOP 7u

typedef struct pelko_narration_request {
    pelko_target target;
    uint8_t turn[16];
    uint8_t message[32];
    uint8_t generation[16];         /* the speech attempt */
    pelko_native_bytes observation; /* the answer's text as last observed, or empty */
    pelko_native_bytes section;     /* the text spoken for the section, or empty */
    uint64_t section_start;
    uint64_t section_end;          /* exclusive */
    uint64_t observation_sequence; /* 0 without an observation */
    uint32_t action;
    uint32_t observation_matches; /* 1 when the observed item is this answer */
} pelko_narration_request;

typedef struct pelko_narration_result {
    uint64_t start;
    uint64_t end;
    uint64_t sequence;
    uint64_t completed_end;
    uint32_t stage;
} pelko_narration_result;

/* Runs one request over the prior state (state_length 0: a fresh state) and writes the next
 * state to the first 216 bytes of out_state and its numbers to result; neither is written on a
 * refusal. 1 bad argument, unreadable state or refused request; 2 out_capacity below 216; 7 a
 * state of another answer; 10 a claim the stage does not allow; 18 a complete, acknowledge or
 * repeat that does not fit the state. */
pelko_status pelko_narration_apply(const pelko_narration_request* request, const uint8_t* state,
                                   ptrdiff_t state_length, uint8_t* out_state,
                                   ptrdiff_t out_capacity, pelko_narration_result* result);

#ifdef __cplusplus
}
#endif

#endif

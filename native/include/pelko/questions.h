/* The questions an agent asks its owner, the review of one pending request in a session's status
 * reply, and the check of an answer, approval or denial command against that review.
 *
 * Providers are codes: PELKO_AGENT_CLAUDE, PELKO_AGENT_ACP, PELKO_AGENT_CODEX and
 * PELKO_AGENT_OPENCODE. No entry keeps memory between calls: results are written into the
 * scratch the caller lends and point into it or into the caller's input. Statuses: 1 for bad
 * arguments, malformed JSON and every broken payload rule; 2 when the scratch runs out; 6 for an
 * input over its limit; 7 for a reply or command of another session or provider; 16 for a
 * request that changed since it was reviewed; 17 for a decision that may not be made. */
#ifndef PELKO_QUESTIONS_H
#define PELKO_QUESTIONS_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_AGENT_CLAUDE 0u
#define PELKO_AGENT_ACP 1u
#define PELKO_AGENT_CODEX 2u
#define PELKO_AGENT_OPENCODE 3u

#define PELKO_QUESTION_MAX_INPUT 262144u     /* a question payload or a request's input */
#define PELKO_QUESTION_SCRATCH 1048576u      /* scratch the engine lends a payload read */
#define PELKO_REVIEW_MAX_REPLY 2097152u      /* a status reply */
#define PELKO_REVIEW_SCRATCH 4194304u        /* scratch of a review or a decision check */
#define PELKO_DECISION_MAX_COMMAND 65536u    /* a decision command, checked by the engine */
#define PELKO_QUESTION_MAX_COUNT 32u         /* questions of a payload, options of a question */
#define PELKO_QUESTION_MAX_TEXT_BYTES 16384u /* a question, an id, an answer */
#define PELKO_REQUEST_KIND_QUESTION 0u
#define PELKO_REQUEST_KIND_APPROVAL 1u

typedef struct pelko_voice_question_option {
    pelko_native_bytes label;
    pelko_native_bytes description; /* empty when none */
} pelko_voice_question_option;

typedef struct pelko_voice_question {
    pelko_native_bytes answer_key; /* the "id", or the question text when there is none */
    pelko_native_bytes title;
    pelko_native_bytes header; /* empty when none */
    uint32_t secret;           /* 0 or 1 */
    uint32_t multiple;         /* 0 or 1 */
    uint32_t custom;           /* 0 or 1: free text allowed besides the options */
    uint32_t max_text_bytes;   /* always PELKO_QUESTION_MAX_TEXT_BYTES */
    const pelko_voice_question_option* options;
    uint64_t option_count;
} pelko_voice_question;

/* A list of zero entries may carry any pointer. */
typedef struct pelko_voice_question_list {
    const pelko_voice_question* questions;
    uint64_t count;
} pelko_voice_question_list;

/* A plain value: the target and provider it was made for, the request's kind, whether an
 * approval may be granted, and the SHA-256 of the request entry as the core re-encodes it. It is
 * handed back unchanged to later calls and never leaves the process. */
typedef struct pelko_request_review {
    pelko_target target;
    uint32_t provider;
    uint32_t kind;
    uint32_t can_approve;
    uint8_t digest[32];
} pelko_request_review;

/* Reads one question payload (a JSON object of at most PELKO_QUESTION_MAX_INPUT bytes) into 1 to
 * 32 question records. `out` is written only on success. */
pelko_status pelko_voice_questions_read(uint32_t provider, const uint8_t* input,
                                        ptrdiff_t input_length, void* scratch,
                                        ptrdiff_t scratch_length, pelko_voice_question_list* out);

/* Reviews the pending request `request_id` of a status reply for `target` and `provider`. */
pelko_status pelko_request_review_prepare(const pelko_target* target, uint32_t provider,
                                          const uint8_t* request_id, ptrdiff_t request_id_length,
                                          const uint8_t* reply, ptrdiff_t reply_length,
                                          void* scratch, ptrdiff_t scratch_length,
                                          pelko_request_review* out);

/* The questions of the reviewed request as the reply holds it now (none for an approval); 16
 * when the request changed in any byte since the review. */
pelko_status pelko_request_review_questions(const pelko_request_review* review,
                                            const uint8_t* request_id, ptrdiff_t request_id_length,
                                            const uint8_t* reply, ptrdiff_t reply_length,
                                            void* scratch, ptrdiff_t scratch_length,
                                            pelko_voice_question_list* out);

/* 0 when the decision command ("session.answer", "session.approve" or "session.deny") may be
 * sent for the reviewed request as the reply holds it now. Writes nothing but the scratch. */
pelko_status pelko_request_review_check(const pelko_request_review* review,
                                        const uint8_t* request_id, ptrdiff_t request_id_length,
                                        const uint8_t* reply, ptrdiff_t reply_length,
                                        const uint8_t* command, ptrdiff_t command_length,
                                        void* scratch, ptrdiff_t scratch_length);

#ifdef __cplusplus
}
#endif

#endif

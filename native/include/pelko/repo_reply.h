/* The shared reader of the host's JSON replies to repository requests. Each step answers an
 * outcome; the repository entries turn outcomes into their statuses. */
#ifndef PELKO_REPO_REPLY_H
#define PELKO_REPO_REPLY_H

#include <pelko/json_input.h>
#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_REPO_REPLY_MAX 4194304u
#define PELKO_REPO_ERROR_MAX 64u

/* Outcomes. */
#define PELKO_REPO_OK 0u
#define PELKO_REPO_MALFORMED 1u
#define PELKO_REPO_TOO_DEEP 2u   /* more than 32 nested arrays or objects */
#define PELKO_REPO_UNBALANCED 3u /* a closing bracket or brace without an opening one */
#define PELKO_REPO_WRONG_TARGET 4u

/* Error classes of the host's "error" code. */
#define PELKO_REPO_NOT_GIT_REPOSITORY 1u
#define PELKO_REPO_FORGE_UNAVAILABLE 2u
#define PELKO_REPO_FORGE_AUTH_MISSING 3u
#define PELKO_REPO_NETWORK_UNAVAILABLE 4u
#define PELKO_REPO_NO_REMOTE 5u
#define PELKO_REPO_PATH_UNCHANGED 6u
#define PELKO_REPO_TIMEOUT 7u
#define PELKO_REPO_UNAVAILABLE 8u
#define PELKO_REPO_NOTHING_LISTENING 9u
#define PELKO_REPO_OTHER 10u /* any other code; the text is kept */

typedef struct pelko_repo_reply_result {
    const uint8_t* error; /* the host's code, pointing into the arena; null on success */
    ptrdiff_t error_length;
    uint8_t error_class; /* 0 on success */
    uint8_t failed;      /* 1 when the host answered "ok": false */
    uint8_t reserved[2];
    uint32_t outcome;
} pelko_repo_reply_result;

/* Parses 1 byte to 4 MiB of UTF-8 whose top level is an object into the arena; a member name
 * that occurs twice in one object, at any depth, is malformed. */
uint32_t pelko_repo_reply_parse(void* arena, size_t arena_length, const uint8_t* reply,
                                ptrdiff_t length, const pelko_json_value** root);

/* Checks "id" against the request id and reads "ok" and, for a failure, "error". The result is
 * cleared first; its outcome is also the answer. */
uint32_t pelko_repo_reply_check(const pelko_json_value* reply, const uint8_t* request_id,
                                ptrdiff_t request_id_length, pelko_repo_reply_result* result);

/* "target" read as a session target and compared with the expected one. */
uint32_t pelko_repo_reply_target(const pelko_json_value* reply, const pelko_target* expected);

/* A required string member. */
uint32_t pelko_repo_reply_string(const pelko_json_value* reply, const uint8_t* name,
                                 ptrdiff_t name_length, const uint8_t** text,
                                 ptrdiff_t* text_length);

/* A non-negative integer member: absent or null gives 0 with `present` 0. */
uint32_t pelko_repo_reply_count(const pelko_json_value* reply, const uint8_t* name,
                                ptrdiff_t name_length, uint64_t* count, uint8_t* present);

/* An optional string of at most `max_length` bytes without a zero byte: absent or null gives
 * no text (`present` 0). */
uint32_t pelko_repo_reply_text(const pelko_json_value* reply, const uint8_t* name,
                               ptrdiff_t name_length, ptrdiff_t max_length, const uint8_t** text,
                               ptrdiff_t* text_length, uint8_t* present);

#ifdef __cplusplus
}
#endif

#endif

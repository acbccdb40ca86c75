/* The repository operations on a session's project: the body of a "repo.status", "repo.forge",
 * "repo.ship" or "host.ports" request, and the records the host's status and forge replies are
 * read into. Every text field is a (pointer, length) pair; in a record it points into the
 * caller's scratch or at a constant text of the core, never into the reply. */
#ifndef PELKO_REPO_H
#define PELKO_REPO_H

#include <pelko/repo_reply.h>
#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Operation codes. */
#define PELKO_REPO_OP_STATUS 0u /* "repo.status" */
#define PELKO_REPO_OP_FORGE 1u  /* "repo.forge" */
#define PELKO_REPO_OP_SHIP 2u   /* "repo.ship" */
#define PELKO_REPO_OP_PORTS 3u  /* "host.ports" */

/* Shipping actions. */
#define PELKO_REPO_SHIP_COMMIT 0u
#define PELKO_REPO_SHIP_PUSH 1u
#define PELKO_REPO_SHIP_PR_CREATE 2u
#define PELKO_REPO_SHIP_PR_MERGE 3u
#define PELKO_REPO_SHIP_CHECKS_RERUN 4u

/* Merge methods. */
#define PELKO_REPO_MERGE_NONE (-1)
#define PELKO_REPO_MERGE_MERGE 0
#define PELKO_REPO_MERGE_SQUASH 1
#define PELKO_REPO_MERGE_REBASE 2

#define PELKO_REPO_REQUEST_MAX 131072u
#define PELKO_REPO_REVIEWERS_MAX 15u
#define PELKO_REPO_SHIP_PATHS_MAX 500u

/* One shipping step. A bytes field is absent as (null, 0), empty as (non-null, 0); a list of
 * count 0 is absent whatever its pointer. */
typedef struct pelko_repo_ship_step {
    uint32_t action;
    pelko_native_bytes message;
    uint32_t force;
    pelko_native_bytes title;
    pelko_native_bytes body;
    const pelko_native_bytes* reviewers;
    size_t reviewer_count;
    uint32_t draft;
    pelko_native_bytes base;
    int32_t method;
    uint32_t delete_branch;
    pelko_native_bytes confirm;
    pelko_native_bytes head;
    pelko_native_bytes revision;
    const pelko_native_bytes* paths;
    size_t path_count;
} pelko_repo_ship_step;

/* Writes the compact JSON body of one request into `out`. `target` is required for the three
 * repository methods and refused with "host.ports"; `port` 0 is no port. The lists and the
 * growing text live in `scratch`; `out` is written only on success, and `written` is 0 unless
 * the status is PELKO_OK. PELKO_BAD_ARGUMENT for any refused field, PELKO_OUTPUT_TOO_SMALL when
 * the text does not fit `out` or the scratch (the needed length is not reported),
 * PELKO_OVER_LIMIT past PELKO_REPO_REQUEST_MAX bytes. */
pelko_status pelko_repo_request(uint32_t op, const pelko_target* target, const uint8_t* request_id,
                                size_t request_id_len, const uint8_t* command_id,
                                size_t command_id_len, const uint8_t* path, size_t path_len,
                                uint32_t port, const pelko_repo_ship_step* step, void* scratch,
                                size_t scratch_len, uint8_t* out, size_t out_cap, size_t* written);

/* Every reply record begins with `kind` (0 when the host did the operation, otherwise the class
 * of its "error" code, PELKO_REPO_NOT_GIT_REPOSITORY and on) and
 * `message` (that code). */

/* How risky the host rates a step. */
typedef struct pelko_repo_risk {
    uint32_t destructive;
    pelko_native_bytes reason;
    pelko_native_bytes action;
} pelko_repo_risk;

/* File states. */
#define PELKO_REPO_FILE_MODIFIED 0u
#define PELKO_REPO_FILE_ADDED 1u
#define PELKO_REPO_FILE_DELETED 2u
#define PELKO_REPO_FILE_TYPE_CHANGED 3u
#define PELKO_REPO_FILE_UNTRACKED 4u
#define PELKO_REPO_FILE_CONFLICTED 5u

/* Mergeability of the branch with its base. */
#define PELKO_REPO_MERGEABLE_UNKNOWN 0u
#define PELKO_REPO_MERGEABLE_CLEAN 1u
#define PELKO_REPO_MERGEABLE_CONFLICTS 2u
#define PELKO_REPO_MERGEABLE_UP_TO_DATE 3u

#define PELKO_REPO_FILES_MAX 500u
#define PELKO_REPO_CONFLICTS_MAX 16u
#define PELKO_REPO_DIFF_MAX 65536u

typedef struct pelko_repo_status_file {
    pelko_native_bytes path;
    uint32_t status;
    int64_t added; /* -1 when not given */
    int64_t removed;
    uint32_t binary;
    uint32_t uncommitted;
} pelko_repo_status_file;

typedef struct pelko_repo_status_conflict {
    pelko_native_bytes path;
    pelko_native_bytes hunks;
} pelko_repo_status_conflict;

/* An absent text has a null pointer; an absent count is -1. */
typedef struct pelko_repo_status_reply {
    uint32_t kind;
    pelko_native_bytes message;
    pelko_native_bytes branch;
    pelko_native_bytes head;
    pelko_native_bytes upstream;
    pelko_native_bytes base;
    pelko_native_bytes base_branch;
    pelko_native_bytes merge_base;
    int64_t ahead;
    int64_t behind;
    int64_t upstream_ahead;
    int64_t upstream_behind;
    uint32_t mergeable;
    const pelko_repo_status_file* files;
    size_t file_count;
    uint64_t files_omitted;
    uint64_t uncommitted;
    const pelko_repo_status_conflict* conflicts;
    size_t conflict_count;
    uint32_t has_push;
    pelko_native_bytes push_remote;
    pelko_native_bytes push_branch;
    pelko_repo_risk push_risk;
    uint32_t has_diff;
    pelko_native_bytes diff_path;
    pelko_native_bytes diff_text;
    uint32_t diff_binary;
    uint32_t diff_untracked;
    uint32_t diff_truncated;
    pelko_native_bytes draft_subject;
    pelko_native_bytes draft_body;
    uint32_t draft_from_agent;
    pelko_native_bytes revision;
    pelko_native_bytes push_url;
} pelko_repo_status_reply;

/* Check states. */
#define PELKO_REPO_CHECK_QUEUED 0u
#define PELKO_REPO_CHECK_RUNNING 1u
#define PELKO_REPO_CHECK_PASSED 2u
#define PELKO_REPO_CHECK_FAILED 3u
#define PELKO_REPO_CHECK_SKIPPED 4u
#define PELKO_REPO_CHECK_CANCELLED 5u

#define PELKO_REPO_CHECKS_MAX 64u

typedef struct pelko_repo_forge_check {
    pelko_native_bytes name;
    pelko_native_bytes workflow;
    uint32_t state;
    pelko_native_bytes url;
    uint64_t run;
    uint32_t has_run;
    pelko_native_bytes log;
} pelko_repo_forge_check;

typedef struct pelko_repo_forge_reply {
    uint32_t kind;
    pelko_native_bytes message;
    uint32_t has_pull_request;
    uint64_t number;
    pelko_native_bytes url;
    pelko_native_bytes title;
    pelko_native_bytes state;
    uint32_t draft;
    pelko_native_bytes base;
    pelko_native_bytes head;
    pelko_native_bytes mergeable; /* "UNKNOWN" when not given */
    pelko_native_bytes review;
    const pelko_repo_forge_check* checks;
    size_t check_count;
    uint64_t passed;
    uint64_t failed;
    uint64_t running;
    pelko_repo_risk merge_risk;
} pelko_repo_forge_reply;

/* The readers of the host's replies. `target` is the session the request was for; the request
 * id and the reply follow the text rules above. The parsed reply and the record's arrays live in
 * `scratch`, which must not overlap the reply or the record. PELKO_OK when the record is filled
 * (a host's refusal included, reported through `kind`); PELKO_BAD_ARGUMENT for refused
 * arguments and for any malformed reply; PELKO_OUTPUT_TOO_SMALL when the scratch ran out while
 * the arrays were placed; PELKO_WRONG_TARGET when the reply names another session. The record
 * is written only on PELKO_OK. */
pelko_status pelko_repo_status_read(const pelko_target* target, const uint8_t* request_id,
                                    size_t request_id_len, const uint8_t* reply, size_t reply_len,
                                    void* scratch, size_t scratch_len,
                                    pelko_repo_status_reply* out);

pelko_status pelko_repo_forge_read(const pelko_target* target, const uint8_t* request_id,
                                   size_t request_id_len, const uint8_t* reply, size_t reply_len,
                                   void* scratch, size_t scratch_len, pelko_repo_forge_reply* out);

/* Receipt states of a shipping command. */
#define PELKO_REPO_RECEIPT_PENDING 0u
#define PELKO_REPO_RECEIPT_DISPATCHED 1u
#define PELKO_REPO_RECEIPT_FAILED 2u
#define PELKO_REPO_RECEIPT_UNCERTAIN 3u

/* Step states. */
#define PELKO_REPO_STEP_DONE 0
#define PELKO_REPO_STEP_REFUSED 1
#define PELKO_REPO_STEP_FAILED 2
#define PELKO_REPO_STEP_UNCONFIRMED 3

/* Failures of a step (pelko_ship_failure_code): 0 none, 1 to 21 the host's codes, 22 any other. */
#define PELKO_SHIP_FAILURE_NONE 0u
#define PELKO_SHIP_FAILURE_CONFIRMATION_REQUIRED 16u
#define PELKO_SHIP_FAILURE_OTHER 22u

#define PELKO_REPO_DETAIL_MAX 16384u

/* The outcome of one shipping step. `action` and `state` are -1 when no step was reported; the
 * pull request's address and `detail` are empty, never absent. */
typedef struct pelko_repo_ship_reply {
    uint32_t kind;
    pelko_native_bytes message;
    uint32_t receipt;
    int32_t action;
    int32_t state;
    uint32_t failure;
    pelko_native_bytes sha;
    pelko_native_bytes branch;
    pelko_native_bytes remote;
    uint32_t has_pull_request;
    uint64_t pull_request_number;
    pelko_native_bytes pull_request_url;
    pelko_repo_risk risk;
    pelko_native_bytes detail;
    pelko_native_bytes url;
} pelko_repo_ship_reply;

/* Reads the reply to a "repo.ship" request sent under `command_id`. A reply to another command is
 * malformed, and so is a command the host reports as "not_found". */
pelko_status pelko_repo_ship_read(const pelko_target* target, const uint8_t* request_id,
                                  size_t request_id_len, const uint8_t* command_id,
                                  size_t command_id_len, const uint8_t* reply, size_t reply_len,
                                  void* scratch, size_t scratch_len, pelko_repo_ship_reply* out);

/* Whether a socket answers HTTP. */
#define PELKO_HOST_PORT_HTTP_UNKNOWN 0u
#define PELKO_HOST_PORT_HTTP_NO 1u
#define PELKO_HOST_PORT_HTTP_YES 2u

#define PELKO_HOST_PORTS_MAX 256u

/* One listening socket; `target` is all zero unless `has_target`. */
typedef struct pelko_host_port {
    uint16_t port;
    uint8_t ipv6;
    uint8_t loopback;
    int32_t pid;
    pelko_native_bytes process;
    uint32_t has_target;
    pelko_target target;
    pelko_native_bytes agent;
    pelko_native_bytes project;
    uint32_t http;
} pelko_host_port;

/* The sockets listening on a host and, when one port was probed without a listener, kind
 * PELKO_REPO_NOTHING_LISTENING with that port. */
typedef struct pelko_host_ports_reply {
    uint32_t kind;
    pelko_native_bytes message;
    uint16_t port;
    const pelko_host_port* ports;
    size_t port_count;
} pelko_host_ports_reply;

/* Reads the reply to "host.ports", which names the host (16 bytes at `host`) rather than a
 * session. PELKO_WRONG_TARGET when the reply, or a socket's session, names another host. */
pelko_status pelko_host_ports_read(const uint8_t* host, const uint8_t* request_id,
                                   size_t request_id_len, const uint8_t* reply, size_t reply_len,
                                   void* scratch, size_t scratch_len, pelko_host_ports_reply* out);

#ifdef __cplusplus
}
#endif

#endif

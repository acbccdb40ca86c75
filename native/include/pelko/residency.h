/* The residency planner: which open conversations stay in memory on a device. Its state is plain
 * data the caller keeps by value (no magic, no pointers); each step answers a request with a plan
 * and leaves the state as it was unless it answers PELKO_OK. */
#ifndef PELKO_RESIDENCY_H
#define PELKO_RESIDENCY_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_RESIDENCY_ENTRIES 16u
#define PELKO_RESIDENCY_LEASES 32u
#define PELKO_RESIDENCY_MAX_WARM 15u

/* Profiles of pelko_residency_init. */
#define PELKO_RESIDENCY_DESKTOP 0u /* 160 MiB, 3 warm entries */
#define PELKO_RESIDENCY_PHONE 1u   /* 80 MiB, 1 warm entry */
#define PELKO_RESIDENCY_WATCH 2u   /* 40 MiB, no warm entry */

/* Operations of a request. */
#define PELKO_RESIDENCY_ACQUIRE 0u
#define PELKO_RESIDENCY_RELEASE 1u
#define PELKO_RESIDENCY_RESIZE 2u
#define PELKO_RESIDENCY_PRESSURE 3u
#define PELKO_RESIDENCY_INVALIDATE_TARGET 4u
#define PELKO_RESIDENCY_INVALIDATE_HOST 5u
#define PELKO_RESIDENCY_INVALIDATE_ALL 6u

/* Outcomes of a result. */
#define PELKO_RESIDENCY_APPLIED 0u
#define PELKO_RESIDENCY_REFUSED 1u
#define PELKO_RESIDENCY_STALE 2u

/* One resident conversation (72 bytes): free while `id` is 0; `touched` is the serial of its last
 * use. */
typedef struct pelko_residency_entry {
    pelko_target target;
    uint64_t id;
    uint64_t bytes;
    uint64_t touched;
} pelko_residency_entry;

/* One lease on an entry (16 bytes): free while `id` is 0. */
typedef struct pelko_residency_lease {
    uint64_t id;
    uint64_t entry;
} pelko_residency_lease;

/* The planner's state (1,696 bytes). `serial` hands out entry ids, lease ids and use stamps. */
typedef struct pelko_residency_state {
    uint64_t lifetime;
    uint64_t serial;
    uint64_t max_bytes;
    uint32_t max_warm;
    uint32_t reserved;
    pelko_residency_entry entries[16];
    pelko_residency_lease leases[32];
} pelko_residency_state;

/* One request (88 bytes). The target is zero when the operation names none, the token's three
 * words zero when it has no token; `unused` is ignored. */
typedef struct pelko_residency_request {
    uint32_t operation;
    pelko_target target;
    uint8_t unused[4];
    uint64_t lifetime;
    uint64_t entry;
    uint64_t lease;
    uint64_t bytes;
} pelko_residency_request;

/* One answer (184 bytes): the outcome, the token granted or confirmed, the ids of the entries
 * evicted, and the counts over the state after the step. */
typedef struct pelko_residency_result {
    uint32_t outcome;
    uint32_t reused;
    uint64_t lifetime;
    uint64_t entry;
    uint64_t lease;
    uint64_t evicted[16];
    uint32_t evicted_count;
    uint32_t active_count;
    uint32_t warm_count;
    uint32_t lease_count;
    uint64_t owned_bytes;
} pelko_residency_result;

/* Sets up a state for a profile: PELKO_BAD_ARGUMENT for a null state, a profile above 2 or a
 * lifetime of 0. */
pelko_status pelko_residency_init(pelko_residency_state* state, uint32_t profile,
                                  uint64_t lifetime);

/* Applies one request. PELKO_BAD_ARGUMENT for null or overlapping blocks, an unknown operation,
 * or a missing target or byte count where the operation needs one; PELKO_REFUSED_STATE for a
 * state that fails its checks or whose serial would overflow. A refused or stale request is
 * PELKO_OK with the state unchanged; on any other status neither the state nor the result is
 * written. */
pelko_status pelko_residency_step(pelko_residency_state* state,
                                  const pelko_residency_request* request,
                                  pelko_residency_result* result);

#ifdef __cplusplus
}
#endif

#endif

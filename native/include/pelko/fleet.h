/* The fleet family: head records, history page replies and the work schedule in its state block
 * (never wiped). */
#ifndef PELKO_FLEET_H
#define PELKO_FLEET_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_FLEET_SIZE 397400u

#define PELKO_FLEET_MAX_HEADS 128u

/* One head of a host's session list and its cursor. */
typedef struct pelko_fleet_head {
    pelko_target target;
    uint64_t cursor;
} pelko_fleet_head;

/* Decodes a "PLKH" record of 1 to 128 heads of the host `host_id`. PELKO_BAD_ARGUMENT for null
 * pointers, a capacity above 128 or overlapping ranges; PELKO_WRONG_TARGET for another host;
 * PELKO_MALFORMED for a wrong magic, version, length or a repeated session;
 * PELKO_OUTPUT_TOO_SMALL when the heads do not fit. Nothing is written on a failure. */
pelko_status pelko_fleet_heads_read(const uint8_t* record, size_t length, const uint8_t host_id[16],
                                    pelko_fleet_head* out, size_t capacity, size_t* out_count);

/* Bytes of the fleet schedule block (397,400); alignment from pelko_state_align. */
size_t pelko_fleet_size(void);

/* Initialises a block with a non-zero lifetime that every ticket carries. PELKO_BAD_ARGUMENT for a
 * null block, a short size, a block not aligned to 8, or a zero lifetime. */
pelko_status pelko_fleet_init(void* block, size_t size, uint64_t lifetime);

/* Reads the lifetime of a live block: PELKO_BAD_ARGUMENT for null arguments, PELKO_REFUSED_STATE
 * for a block that is not a fleet block at this address. */
pelko_status pelko_fleet_lifetime(const void* block, uint64_t* lifetime);

/* The result of reading a host's answer to a history page request (24 bytes). */
typedef struct pelko_fleet_page {
    uint64_t cursor;  /* the cursor to ask from next time */
    uint64_t length;  /* batch bytes copied into the output buffer */
    uint32_t pruned;  /* 1: the host pruned the history; start again after cursor */
    uint32_t retired; /* 1: the host no longer serves the target */
} pelko_fleet_page;

#define PELKO_FLEET_MAX_FRAME 32768u
#define PELKO_FLEET_SCRATCH 131072u

/* Reads a "PLKF" page frame or a JSON reply to a "session.sync" request for `target` after
 * `cursor`, in the caller's scratch, copying the batch into `output`. PELKO_BAD_ARGUMENT for a
 * null pointer with a length, a null target or page, or any two of the six ranges overlapping;
 * PELKO_OUTPUT_TOO_SMALL when the scratch runs out or the batch does not fit `output`;
 * PELKO_WRONG_TARGET for another target, or a frame after another cursor; PELKO_MALFORMED for
 * anything else refused. On a failure neither `page` nor `output` is written. */
pelko_status pelko_fleet_page_read(const uint8_t* frame, size_t frame_length, const uint8_t* id,
                                   size_t id_length, const pelko_target* target, uint64_t cursor,
                                   uint8_t* scratch, size_t scratch_length, uint8_t* output,
                                   size_t capacity, pelko_fleet_page* page);

#define PELKO_FLEET_WORKS 4096u
#define PELKO_FLEET_HOSTS 128u

/* Names one reservation. */
typedef struct pelko_fleet_ticket {
    uint64_t lifetime;
    uint64_t serial;
} pelko_fleet_ticket;

/* One reserved piece of work (80 bytes): fetch `target` from `after` up to `through`. */
typedef struct pelko_fleet_work {
    pelko_fleet_ticket ticket;
    pelko_target target;
    uint64_t after;
    uint64_t through;
} pelko_fleet_work;

/* The counters of one host slot (32 bytes). */
typedef struct pelko_fleet_host_stats {
    uint32_t pending;
    uint32_t active;
    uint32_t paused;
    uint32_t never_served;
    uint64_t oldest_queued;
    uint32_t age_unavailable;
    uint32_t eligible;
} pelko_fleet_host_stats;

/* The schedule's counters (4,136 bytes). */
typedef struct pelko_fleet_stats {
    uint32_t pending;
    uint32_t active;
    uint32_t high_water;
    uint32_t hosts;
    uint64_t max_residence;
    uint64_t missing_residence;
    uint64_t issued;
    pelko_fleet_host_stats host[PELKO_FLEET_HOSTS];
} pelko_fleet_stats;

/* Every schedule entry below answers PELKO_BAD_ARGUMENT for a block that is null, misaligned,
 * not a fleet block or not at the address it was initialised at, and for caller memory that
 * overlaps the block. The caller serialises all calls on one block. */

/* A `now` of 0 clears the clock; any other value is the latest monotonic reading. */
pelko_status pelko_fleet_set_clock(void* block, uint64_t now);

/* Reservations outstanding at once: 0 when not enabled, 1 for a glance, else 4. */
pelko_status pelko_fleet_set_limit(void* block, uint32_t enabled, uint32_t glance);

/* The enabled code of a profile (0 full, 1 glance): 1 for full, 0 for glance. */
pelko_status pelko_fleet_profile_code(uint32_t profile, uint32_t* code);

/* Queues `target` from `after` through `through`, or merges it into its queued work.
 * PELKO_BAD_ARGUMENT when through is below after; PELKO_OVER_LIMIT with no free work entry or
 * host slot. */
pelko_status pelko_fleet_offer(void* block, const pelko_target* target, uint64_t after,
                               uint64_t through);

/* Hands out the next work of the next host in turn that has none reserved; `found` 0 (and an
 * empty work) when none may be reserved now. PELKO_REFUSED_STATE when the serials are spent. */
pelko_status pelko_fleet_reserve(void* block, pelko_fleet_work* work, uint32_t* found);

/* Ends a reservation: kind 0 fails it (pausing its host), 1 advances it to `cursor`, 2 abandons
 * it. PELKO_BAD_ARGUMENT for another kind or an advance not beyond the work's after;
 * PELKO_STALE for a ticket of another lifetime or one not outstanding. */
pelko_status pelko_fleet_finish(void* block, uint64_t lifetime, uint64_t serial, uint64_t cursor,
                                uint32_t kind);

/* Lets the host's works be handed out again after a failure; PELKO_OK also for an unknown host. */
pelko_status pelko_fleet_resume_host(void* block, const uint8_t* host);

/* Writes the counters, measured against the block's clock. */
pelko_status pelko_fleet_read_stats(const void* block, pelko_fleet_stats* stats);

#ifdef __cplusplus
}
#endif

#endif

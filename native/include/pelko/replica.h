/* The conversation replica's state block: for up to 32 sessions of one host, the sequence of the
 * last event saved on this device, and the plan that checks a received batch against it. */
#ifndef PELKO_REPLICA_H
#define PELKO_REPLICA_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_REPLICA_SIZE 4192u
#define PELKO_REPLICA_SLOTS 32u
#define PELKO_REPLICA_MAX_BATCH 16384u
#define PELKO_REPLICA_MAX_BODY 16300u

/* Names the plan a prepare opened: the owner number of its block and the plan's number (never
 * 0). */
typedef struct pelko_plan_token {
    uint64_t owner;
    uint64_t id;
} pelko_plan_token;

/* What a counted prepare examined: events, and occupied slots compared while looking up each
 * event's session. Both stop at the largest value instead of wrapping. */
typedef struct pelko_replica_work {
    uint64_t events;
    uint64_t comparisons;
} pelko_replica_work;

/* Bytes of the replica state block (4,192); alignment from pelko_state_align. */
size_t pelko_replica_size(void);

/* Initialises a block whatever it held: PELKO_BAD_ARGUMENT for a null block, a short size or a
 * block not aligned to 8; PELKO_OVER_LIMIT when the process has handed out every owner number. */
pelko_status pelko_replica_init(void* block, size_t size);

/* PELKO_OK for a live block, PELKO_BAD_ARGUMENT for null, PELKO_REFUSED_STATE for a block that is
 * not a replica at this address. */
pelko_status pelko_replica_check(const void* block);

/* Zeroes all 4,192 bytes of a live block; does nothing for anything else. */
void pelko_replica_wipe(void* block);

/* Tracks a target from `cursor` on: PELKO_BAD_ARGUMENT for null arguments, PELKO_REFUSED_STATE
 * for a bad block, PELKO_BUSY while a plan is pending, PELKO_OVER_LIMIT for exhausted counters or
 * no free slot, PELKO_WRONG_TARGET when a tracked target has the same session identifier. */
pelko_status pelko_replica_bind(void* block, const pelko_target* target, uint64_t cursor);

/* Checks a batch (0x30, version 1, a 16-bit big-endian count of 1 to 32, then records of an
 * 80-byte header and a body) against the tracked sessions and opens a plan. `bits` gets bit i
 * for each record i that advances its session's cursor; a record at or below the cursor is
 * skipped. PELKO_BAD_ARGUMENT for null arguments, PELKO_REFUSED_STATE for a bad block, PELKO_BUSY
 * while a plan is pending, PELKO_OVER_LIMIT for a batch over 16,384 bytes, a count of 0 or above
 * 32 or exhausted counters, PELKO_MALFORMED for a malformed batch, a sequence of 0 or a body over
 * 16,300 bytes, PELKO_WRONG_TARGET for another host, an untracked session or another incarnation,
 * PELKO_SEQUENCE_GAP for a gap. `bits` and `token` are cleared first; on any failure no plan is
 * opened. */
pelko_status pelko_replica_prepare(void* block, const uint8_t* host, const uint8_t* batch,
                                   uint64_t length, uint32_t* bits, pelko_plan_token* token);

/* pelko_replica_prepare, counting into `work` (required). Before anything else it refuses with
 * PELKO_BAD_ARGUMENT a region that wraps around or overlaps the work record (block 4,192 bytes,
 * host 16, bits 4, token 16, batch its length) and with PELKO_OVER_LIMIT a batch over 16,384
 * bytes, leaving `work` as given; then it zeroes `work` and prepares. */
pelko_status pelko_replica_prepare_observed(void* block, const uint8_t* host, const uint8_t* batch,
                                            uint64_t length, uint32_t* bits,
                                            pelko_plan_token* token, pelko_replica_work* work);

/* Stops tracking exactly this target (all 48 bytes): PELKO_BAD_ARGUMENT for null arguments,
 * PELKO_REFUSED_STATE for a bad block, PELKO_BUSY while a plan is pending, PELKO_OVER_LIMIT for an
 * exhausted change counter, PELKO_WRONG_TARGET when no slot holds the target. */
pelko_status pelko_replica_unbind(void* block, const pelko_target* target);

/* The saved cursor of a tracked target: from the committed table without a token, from the open
 * plan with its current token. PELKO_BAD_ARGUMENT for null arguments, PELKO_REFUSED_STATE for a
 * bad block or a token that is not the open plan's, PELKO_WRONG_TARGET for an untracked target. */
pelko_status pelko_replica_cursor(const void* block, const pelko_target* target,
                                  const pelko_plan_token* token, uint64_t* cursor);

/* Applies a further batch of the same group to the open plan, by the rules of prepare; `bits`
 * then describes this batch, and `token` is replaced by a new one (the old one no longer
 * matches). `work`, when given, counts as in pelko_replica_prepare_observed. PELKO_BAD_ARGUMENT
 * for null or overlapping outputs, PELKO_REFUSED_STATE for a bad block, a token that is not the
 * open plan's or a plan whose table has changed; a refused batch leaves the plan and the token as
 * they were. */
pelko_status pelko_replica_extend(void* block, const uint8_t* host, const uint8_t* batch,
                                  uint64_t length, uint32_t* bits, pelko_plan_token* token,
                                  pelko_replica_work* work);

/* Makes the open plan's cursors the committed ones. PELKO_REFUSED_STATE for a bad block, a token
 * that is not the open plan's or a plan made from another table; PELKO_OVER_LIMIT when the
 * table's version is exhausted. */
pelko_status pelko_replica_commit(void* block, const pelko_plan_token* token);

/* Drops the open plan; the committed cursors stay. PELKO_REFUSED_STATE for a bad block or a token
 * that is not the open plan's. */
pelko_status pelko_replica_discard(void* block, const pelko_plan_token* token);

/* One event of a decoded batch (96 bytes). `data` points at the body inside the batch (null only
 * with length 0), so an event is valid only while its batch is. */
typedef struct pelko_event {
    pelko_target target;
    uint64_t sequence;
    uint8_t message[16];
    uint32_t kind;
    uint32_t reserved;
    const uint8_t* data;
    ptrdiff_t length;
} pelko_event;

/* Cuts a batch into at most `capacity` events, in batch order. `count` is cleared first.
 * PELKO_BAD_ARGUMENT for a null count or event area, a null batch with a length, ranges that wrap
 * or overlap; PELKO_OVER_LIMIT for a batch over 16,384 bytes or a count of 0 or above 32;
 * PELKO_MALFORMED for a malformed batch; PELKO_OUTPUT_TOO_SMALL for more events than `capacity`. */
pelko_status pelko_stream_decode(const uint8_t* batch, uint64_t length, pelko_event* events,
                                 size_t capacity, uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif

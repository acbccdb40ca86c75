/* The relay egress scheduler (a state block that queues relay frames as tickets, plans them into
 * batches at least 50 ms apart and paces request starts 250 ms apart), and the relay's wire
 * records: the batch body, the self-certifying route and the pairing key. Times are nanoseconds
 * of the caller's monotonic egress clock. */
#ifndef PELKO_EGRESS_H
#define PELKO_EGRESS_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_EGRESS_SIZE 1088u
#define PELKO_EGRESS_SLOTS 32u
#define PELKO_EGRESS_BATCH_MAX 1048576u /* bytes of one batch body */
#define PELKO_RELAY_BODY_MAX 1048576u
#define PELKO_RELAY_BODY_RECORDS_MAX 256u

/* Modes. */
#define PELKO_EGRESS_WEBSOCKET 1u /* one batch in flight at a time */
#define PELKO_EGRESS_HTTP 2u

/* Plan actions. */
#define PELKO_EGRESS_IDLE 0u    /* nothing queued */
#define PELKO_EGRESS_WAIT 1u    /* until the deadline, the next batch time */
#define PELKO_EGRESS_READY 2u   /* a batch could be taken now */
#define PELKO_EGRESS_SEND 3u    /* a batch was taken */
#define PELKO_EGRESS_BLOCKED 4u /* websocket mode with a batch in flight */

/* The labels of the version-2 route (20 bytes) and of the pairing key (19 bytes), without a
 * terminator on the wire; the relay, the host and every client use the same. */
#define PELKO_RELAY_ROUTE_LABEL "pelko-relay-route-v2"
#define PELKO_RELAY_PAIR_LABEL "pelko-relay-pair-v1"

/* A queued frame: the generation of the block that issued it and its id. */
typedef struct pelko_egress_ticket {
    uint64_t owner;
    uint64_t id;
} pelko_egress_ticket;

/* 552 bytes, written whole by pelko_egress_plan; fields a plan does not set are zero. */
typedef struct pelko_egress_plan_record {
    pelko_egress_ticket batch; /* the batch's first ticket; complete() takes its id */
    uint64_t deadline;
    pelko_egress_ticket tickets[PELKO_EGRESS_SLOTS];
    uint32_t count;
    uint32_t bytes; /* the exact length of the batch body */
    uint32_t action;
} pelko_egress_plan_record;

/* Every entry but the size query refuses with PELKO_BAD_ARGUMENT a null block, a size below
 * 1,088, a block not aligned to 8, a magic or self pointer that does not match (init checks
 * neither), a null output and an output overlapping the block or another argument. A failed call
 * changes nothing, except that a failed init may have used up a generation. */

/* Bytes of the block (1,088); alignment from pelko_state_align. */
size_t pelko_egress_size(void);

/* Takes the next value of the process-wide generation counter and sets the block up: the first
 * batch no sooner than now + 50 ms, the first pace slot at now. PELKO_BAD_ARGUMENT for a mode
 * other than 1 or 2; PELKO_OVER_LIMIT when the counter is exhausted or now is within 50 ms of
 * 2^64. */
pelko_status pelko_egress_init(void* block, size_t size, uint64_t now, uint32_t mode);

/* Queues one relay frame of the 8-byte session. PELKO_MALFORMED for a frame that is not a relay
 * frame, PELKO_WRONG_TARGET when its session id differs, PELKO_REFUSED_STATE when the session
 * already has a frame queued or in flight, PELKO_OVER_LIMIT when all 32 slots are taken. */
pelko_status pelko_egress_enqueue(void* block, size_t size, const uint8_t* session,
                                  const uint8_t* frame, ptrdiff_t frame_length,
                                  pelko_egress_ticket* ticket);

/* Removes a queued ticket (`removed` 1); one in flight stays (`removed` 0). PELKO_REFUSED_STATE
 * for another block's ticket, id 0 or an unknown ticket. */
pelko_status pelko_egress_cancel(void* block, size_t size, uint64_t owner, uint64_t id,
                                 uint8_t* removed);

/* Plans the next batch and, with commit 1, takes it. PELKO_MALFORMED for a time earlier than the
 * last one seen, PELKO_OVER_LIMIT for a batch taken within 50 ms of 2^64. */
pelko_status pelko_egress_plan(void* block, size_t size, uint64_t now, uint32_t commit,
                               pelko_egress_plan_record* plan);

/* Frees every ticket of a batch in flight. PELKO_REFUSED_STATE for another block's ticket, batch
 * id 0 or a batch with no ticket in flight. */
pelko_status pelko_egress_complete(void* block, size_t size, uint64_t owner, uint64_t batch);

/* The start of the next pace slot, at least 250 ms after the previous one. PELKO_MALFORMED for a
 * time earlier than the last one seen, PELKO_OVER_LIMIT for a slot within 250 ms of 2^64. */
pelko_status pelko_egress_reserve(void* block, size_t size, uint64_t now, uint64_t* slot);

/* Reads the mode of a live block: PELKO_BAD_ARGUMENT for null arguments, PELKO_REFUSED_STATE
 * for a block that is not an egress block at this address. */
pelko_status pelko_egress_mode(const void* block, uint32_t* mode);

/* Zeroes 1,088 bytes of a live block and returns PELKO_OK; PELKO_BAD_ARGUMENT (block
 * untouched) for a null block, a short size, a block not aligned to 8, or a magic or self pointer
 * that does not match. */
pelko_status pelko_egress_wipe(void* block, size_t size);

/* One record of a batch body: the frame's length (4 bytes, most significant first) and the
 * frame. `written` is set to 0 first. PELKO_BAD_ARGUMENT for a null `written`, null ranges with
 * lengths or overlapping ranges; PELKO_MALFORMED for a frame of fewer than 33 or more than
 * 262,144 bytes or one that is not a relay frame; PELKO_OUTPUT_TOO_SMALL below length + 4. */
pelko_status pelko_relay_frame_record(const uint8_t* frame, ptrdiff_t frame_length, uint8_t* out,
                                      ptrdiff_t capacity, ptrdiff_t* written);

/* Frame number `index` of a batch body; `written` 0 when index is the number of records. The
 * whole body is checked on every call. PELKO_MALFORMED for a body outside 1 to 1,048,576 bytes,
 * an index above 256, or any cut or mis-sized record or frame that does not parse;
 * PELKO_OVER_LIMIT for a 257th record; PELKO_BAD_ARGUMENT for an index past the end or bad
 * pointers; PELKO_OUTPUT_TOO_SMALL when the frame does not fit. */
pelko_status pelko_relay_body_frame(const uint8_t* body, ptrdiff_t body_length, uint32_t index,
                                    uint8_t* out, ptrdiff_t capacity, ptrdiff_t* written);

/* Writes the 16-byte route of a self-certifying relay endpoint: the first 16 bytes of SHA-256
 * over the route label, the byte 2, the epoch (4 bytes, most significant first) and the
 * 32-byte key. PELKO_BAD_ARGUMENT for a null pointer or an output overlapping the key. */
pelko_status pelko_relay_route_v2(const uint8_t* key, uint32_t epoch, uint8_t* route);

/* The 32-byte pairing key of an invitation's 32-byte secret: HKDF-SHA-256 with an empty salt and
 * the pairing label as info. PELKO_BAD_ARGUMENT for a null pointer or overlapping ranges. */
pelko_status pelko_relay_pair_key(const uint8_t* secret, uint8_t* key);

#ifdef __cplusplus
}
#endif

#endif

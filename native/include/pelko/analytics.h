/* Product analytics: the bounded event queue, its 32-byte configuration snapshot ("PPC1") and the
 * upload batch ("PPA1"). An event carries seven numbers and nothing else. */
#ifndef PELKO_ANALYTICS_H
#define PELKO_ANALYTICS_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_PRODUCT_QUEUE_SIZE 568
#define PELKO_PRODUCT_CAPACITY 32
#define PELKO_PRODUCT_HEADER_BYTES 32
#define PELKO_PRODUCT_RECORD_BYTES 16
#define PELKO_PRODUCT_SNAPSHOT_BYTES 32
#define PELKO_PRODUCT_MAX_BATCH_BYTES 544
#define PELKO_PRODUCT_MAX_DURATION_MS 600000u
#define PELKO_PRODUCT_MAX_VALUE 10000u
#define PELKO_PRODUCT_MAX_BUILD 1000000000u

/* One event as handed to the queue: 28 bytes. */
typedef struct pelko_product_event {
    uint32_t event;
    uint32_t outcome;
    uint32_t connection;
    uint32_t provider;
    uint32_t host_build;
    uint32_t duration_ms;
    uint32_t value;
} pelko_product_event;

/* The queue's state as read back: 16 bytes. */
typedef struct pelko_product_status {
    uint32_t enabled;
    uint32_t queued;
    uint32_t dropped;
    uint32_t consent_day;
} pelko_product_status;

/* 568: the bytes of one queue (aligned to pelko_state_align()). */
size_t pelko_product_queue_size(void);

/* Makes a queue in `memory` from a 32-byte snapshot. PELKO_BAD_ARGUMENT for bad memory or a
 * snapshot that is not acceptable. */
pelko_status pelko_product_restore(void* memory, ptrdiff_t memory_length, const uint8_t* snapshot,
                                   ptrdiff_t snapshot_length);

/* Writes a 32-byte snapshot; with enabled 0 the identifier and day are ignored.
 * PELKO_OUTPUT_TOO_SMALL when the output holds fewer than 32 bytes. */
pelko_status pelko_product_write_snapshot(uint32_t enabled, const uint8_t* installation,
                                          uint32_t consent_day, uint8_t* output,
                                          ptrdiff_t output_length);

/* Queues one event. Fields out of range are refused (PELKO_BAD_ARGUMENT), never
 * clamped; a full queue counts the
 * event as dropped and succeeds. */
pelko_status pelko_product_record(void* queue, const pelko_product_event* event);

/* Adds `n` lost events to the dropped counter (saturating) while collection is on. */
pelko_status pelko_product_count_dropped(void* queue, uint32_t n);

pelko_status pelko_product_read_status(const void* queue, pelko_product_status* out);

/* Copies the 16-byte installation identifier; PELKO_REFUSED_STATE while collection is
 * off. */
pelko_status pelko_product_installation(const void* queue, uint8_t* output);

/* Writes one batch of every queued event and empties the queue. Length 0 when collection is off or
 * nothing is queued. PELKO_OUTPUT_TOO_SMALL (queue untouched, no length written) when `capacity`
 * is too small. */
pelko_status pelko_product_take_batch(void* queue, uint32_t platform, uint32_t environment,
                                      uint32_t client_build, uint8_t* output, ptrdiff_t capacity,
                                      ptrdiff_t* written);

/* Wipes everything but the magic and self address: the queue is then off with no identity. */
pelko_status pelko_product_clear(void* queue);

/* Copies the contract document. With capacity 0 (or too small) the length is set and
 * PELKO_OUTPUT_TOO_SMALL returned. */
pelko_status pelko_product_contract(uint8_t* output, ptrdiff_t capacity, ptrdiff_t* length);

#ifdef __cplusplus
}
#endif

#endif

/* The conversation projection of one session: a caller-owned state that folds the session's
 * events into items and turns under a memory budget, and hands them out as snapshots that reuse
 * what the caller already holds.
 *
 * Memory: every item, text piece, the unfinished line and the working lists of one apply come
 * from the caller's callbacks, under the byte budget of the config. The line arena that events
 * are read in is kept for the next event while it is at most 1 MiB and a sixteenth of the
 * budget, and counts in memory_used while kept; begin, restore, deinit and a refused event that
 * drew a new one give it back. Likewise the working list's block, released item blocks and the
 * strings and text buffers that items no longer hold are kept as spares for the next events
 * (each kind within a sixty-fourth of the budget), count in memory_used, give way when the budget
 * runs short, and are given back by begin, restore and deinit; a refused event gives back the
 * spares it added. Texts are overwritten when they are given back to the caller. The turn table
 * (512 slots), the grouping of the items into turns and the list of items changed since the
 * last snapshot live inside the block, so an incremental snapshot walks only what changed (see
 * pelko_projection_snapshot_reusing).
 *
 * A long conversation keeps its newest items: when an event would leave more items than the
 * record limit, the oldest items that are not pending (open questions and approvals) are dropped
 * and the status reports truncated. Pending items are never dropped; more of them than the
 * record limit refuses the event with PELKO_HISTORY_NEEDED. A finished item's text keeps its last
 * 524,288 bytes. */
#ifndef PELKO_PROJECTION_H
#define PELKO_PROJECTION_H

#include <pelko/event_item.h>
#include <pelko/replica.h>
#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_PROJECTION_MEMORY_MIN 4096u
#define PELKO_PROJECTION_MEMORY_MAX 67108864u
#define PELKO_PROJECTION_RECORDS_MAX 512u
#define PELKO_PROJECTION_TURN_SLOTS 512u
/* Event data of one host message, and its lines. */
#define PELKO_PROJECTION_MESSAGE_BYTES_MAX 2097152u
#define PELKO_PROJECTION_MESSAGE_LINES_MAX 65u
#define PELKO_PROJECTION_SESSION_ID_MAX 256u
/* Live text a finished item keeps, and what all pending items may hold together. */
#define PELKO_PROJECTION_TEXT_MAX 524288u
#define PELKO_PROJECTION_PENDING_BYTES_MAX 4194304u
/* The turn index of an item without a turn. */
#define PELKO_PROJECTION_NO_TURN 0xffffffffu

typedef struct pelko_projection_state pelko_projection_state;

typedef struct pelko_projection_config {
    void* context;
    /* Memory of `size` bytes aligned to `alignment` (a power of two), or null. */
    void* (*allocate)(void* context, size_t size, size_t alignment);
    /* Gives back what `allocate` returned, with the size and alignment it was asked for. */
    void (*release)(void* context, void* memory, size_t size, size_t alignment);
    uint64_t memory;  /* byte budget, 4,096 to 67,108,864 */
    uint64_t records; /* record limit, 1 to 512 */
} pelko_projection_config;

typedef struct pelko_projection_revision {
    uint64_t lifetime;
    uint64_t revision;
} pelko_projection_revision;

typedef struct pelko_projection_status {
    pelko_target target; /* all zero before the first begin */
    uint64_t cursor;
    uint64_t items;
    uint64_t memory_used;
    uint64_t memory_peak;
    uint32_t begun;
    uint32_t truncated;
    uint32_t partial;
} pelko_projection_status;

typedef struct pelko_projection_turn {
    uint32_t index;
    pelko_native_bytes turn_id;
    int32_t phase;  /* 0..6, -1 when the turn has no slot */
    int32_t origin; /* 0 human, 1 background, -1 unknown */
    int64_t started;
    int64_t ended;
    uint32_t active;
} pelko_projection_turn;

/* One item of a snapshot; the bytes point into the projection and live for the callback. */
typedef struct pelko_projection_item_record {
    uint32_t index;
    uint8_t identifier[32];
    uint32_t turn_index;
    uint64_t sequence;
    uint32_t provider;
    uint32_t kind;
    int32_t role;
    int32_t phase;
    int32_t tool_status;
    int32_t origin;
    uint32_t server_side;
    uint32_t pending;
    uint32_t has_exit_status;
    int32_t exit_status;
    pelko_native_bytes turn_id;
    pelko_native_bytes name;
    pelko_native_bytes detail;
    pelko_native_bytes request_id;
    pelko_native_bytes tool_id;
    pelko_native_bytes parent_tool_id;
    uint64_t text_length;
    uint32_t text_incomplete;
    int32_t outcome;
    int64_t admitted_at;
    int64_t decided_at;
    pelko_native_bytes decided_by;
    pelko_native_bytes answer;
    uint32_t decided_locally;
    int32_t can_approve;
    int32_t risk;
    pelko_native_bytes review_reason;
    pelko_native_bytes risk_reason;
    int32_t step_state; /* -1 when none */
    int32_t exit_code;
    uint32_t has_exit_code;
    uint32_t has_duration;
    int64_t duration;
    pelko_native_bytes risk_action;
    pelko_native_bytes path;
    pelko_native_bytes command;
    pelko_native_bytes diff;
    pelko_native_bytes output;
    int32_t request_state;   /* -1 when none */
    int32_t notice_reason;   /* -1 without a provider notice */
    int32_t notice_recovery; /* -1 when none */
    int64_t notice_resets_at;
    int64_t notice_retry_at;
} pelko_projection_item_record;

typedef struct pelko_projection_visitor {
    void* context;
    void (*turn)(void* context, const pelko_projection_turn* turn);
    void (*item)(void* context, const pelko_projection_item_record* item);
    void (*text)(void* context, uint32_t item_index, const uint8_t* bytes, size_t count);
} pelko_projection_visitor;

/* An item the caller already holds from the snapshot of `base`, at `previous_index` there. */
typedef void (*pelko_projection_reuse_fn)(void* context, uint32_t item_index,
                                          uint32_t previous_index, uint32_t turn_index);

typedef struct pelko_projection_changes {
    pelko_projection_revision base; /* zero for a full snapshot */
    pelko_projection_revision revision;
    uint32_t full;
    uint32_t copiedItems;
    uint32_t reusedItems;
    uint64_t copiedTextBytes;
} pelko_projection_changes;

/* Every entry that takes a state answers PELKO_BAD_ARGUMENT for a null one, PELKO_REFUSED_STATE
 * for a foreign, moved or copied block and PELKO_BUSY while the state is inside another call. */
size_t pelko_projection_state_size(void);

/* PELKO_BAD_ARGUMENT for a block too small or not aligned to 8, a null or overlapping config, a
 * budget or record limit out of range or a null callback; PELKO_REFUSED_STATE when no lifetime
 * is left. */
pelko_status pelko_projection_init(pelko_projection_state* state, size_t size,
                                   const pelko_projection_config* config);
/* Gives back everything; does nothing for an invalid or busy state. */
void pelko_projection_deinit(pelko_projection_state* state);

/* Starts over for `target` after the event `cursor`; a non-zero cursor marks the projection
 * truncated and lets it skip the tail of a record whose start it never saw. */
pelko_status pelko_projection_begin(pelko_projection_state* state, const pelko_target* target,
                                    uint64_t cursor);
pelko_status pelko_projection_read_status(pelko_projection_state* state,
                                          pelko_projection_status* status);

/* Applies one event: 0 (also for a replay), PELKO_REFUSED_STATE before begin,
 * PELKO_WRONG_TARGET, PELKO_SEQUENCE_GAP, PELKO_OVER_LIMIT (message limits, budget),
 * PELKO_HISTORY_NEEDED (pending items), PELKO_UNSUPPORTED_VERSION, PELKO_MALFORMED. A refused
 * event changes nothing. */
pelko_status pelko_projection_apply(pelko_projection_state* state, const pelko_event* event);

/* Calls `visitor` for every turn, then every item with its text pieces, or `reuse` for an item
 * unchanged since the snapshot of `held` (when that is the latest). The callbacks must not call
 * into the state (they would get PELKO_BUSY). */
pelko_status pelko_projection_snapshot(pelko_projection_state* state,
                                       const pelko_projection_revision* held,
                                       const pelko_projection_visitor* visitor,
                                       pelko_projection_reuse_fn reuse,
                                       pelko_projection_changes* changes);

/* Reuse by runs. A caller that holds the previous snapshot as an array can take over a whole
 * stretch of unchanged items at once, and keep its turns while they have not changed, so an
 * incremental snapshot costs what changed rather than what is held.
 *
 * A run: items first_index .. first_index + count - 1 of this snapshot are items
 * previous_first .. previous_first + count - 1 of the snapshot of `held`, in that order. A
 * reused item stays in the turn of its own turn id: when the turns are kept, that is the turn of
 * the same index as before; when turn records are sent, the one whose record carries that id. */
typedef void (*pelko_projection_reuse_run_fn)(void* context, uint32_t first_index,
                                              uint32_t previous_first, uint32_t count);

typedef struct pelko_projection_reuse {
    /* One unchanged item at a time with its turn index, as `pelko_projection_snapshot` calls it;
     * used when `run` is null. */
    pelko_projection_reuse_fn item;
    /* Runs of unchanged items; used instead of `item` when set. */
    pelko_projection_reuse_run_fn run;
    /* Non-zero with `run`: send no turn records when the turns (their number, order and every
     * field of their records) are those of the snapshot of `held`. */
    uint32_t keep_turns;
    /* Written by the snapshot: 1 when it sent no turn records because the held turns stand. */
    uint32_t turns_kept;
} pelko_projection_reuse;

/* `pelko_projection_snapshot` with the reuse callbacks of `reuse` (at least one of `item` and
 * `run` set); the same changes, records and errors. A run counts its items in `reusedItems`. */
pelko_status pelko_projection_snapshot_reusing(pelko_projection_state* state,
                                               const pelko_projection_revision* held,
                                               const pelko_projection_visitor* visitor,
                                               pelko_projection_reuse* reuse,
                                               pelko_projection_changes* changes);

/* Checkpoints: the state of a begun projection as "PLKK" bytes, big-endian, with a SHA-256 over
 * the payload. The published table is not kept, so the snapshot after a restore is full. */
#define PELKO_PROJECTION_CHECKPOINT_HEADER 132u

/* Writes the needed length to `length` first and answers PELKO_OUTPUT_TOO_SMALL when `capacity`
 * is below it (a null buffer with capacity 0 measures); PELKO_REFUSED_STATE before begin. */
pelko_status pelko_projection_checkpoint(pelko_projection_state* state, uint8_t* buffer,
                                         size_t capacity, size_t* length);
/* Replaces the state with a checkpoint of `target` taken at a cursor no later than
 * `cursor_limit`: PELKO_MALFORMED for damaged bytes, PELKO_UNSUPPORTED_VERSION for another
 * format, PELKO_WRONG_TARGET, PELKO_CHANGED beyond the limit, PELKO_OVER_LIMIT when the budget
 * cannot hold the old and the new contents at once. A refused restore changes nothing. */
pelko_status pelko_projection_restore(pelko_projection_state* state, const pelko_target* target,
                                      uint64_t cursor_limit, const uint8_t* bytes, size_t length);

#ifdef __cplusplus
}
#endif

#endif

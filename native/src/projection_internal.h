// The projection state's layout and the item store that apply, snapshot and the state entries
// share.
#pragma once

#include "common.h"
#include "event_item_internal.h"

#include <cstddef>
#include <cstdint>
#include <pelko/projection.h>

namespace pelko::native {

// Every allocation asks for this alignment, so a release can name it without remembering it.
constexpr std::size_t kProjectionAlign = 8;

// Live bytes [start, end) of a buffer of `capacity` bytes.
struct TextPiece {
    std::uint8_t* data;
    std::size_t end;
    std::size_t start;
    std::size_t capacity;
};

struct PieceList {
    TextPiece* pieces = nullptr;
    std::uint32_t count = 0; // dead pieces before `first` included
    std::uint32_t first = 0;
    std::uint32_t capacity = 0;
};

// What lookups and snapshots read comes first, so walking the items touches little memory.
struct StoredItem {
    std::uint8_t id[32];
    std::uint64_t sequence;
    std::uint8_t turn_digest[32]; // SHA-256 of the turn id, when it has one
    std::int64_t admitted_at;     // the body's, 0 for none
    std::int32_t origin;          // the body's, -1 for none
    std::int32_t work;            // the item's working entry during one apply, else -1
    std::uint64_t ordinal;        // grows with each new item, so the item array is in its order
    std::uint8_t has_turn;
    std::uint8_t pending;
    std::uint8_t delta;
    std::uint8_t text_incomplete;
    std::uint64_t text_length;
    PieceList text;
    pelko_item_body body;
};

constexpr std::uint32_t kIdIndexSize = 1024; // open addressing over at most 577 items
// The most items held at once: the record limit, and one new item per line of an event until
// the commit drops the oldest.
constexpr std::uint32_t kItemsMax =
    PELKO_PROJECTION_RECORDS_MAX + PELKO_PROJECTION_MESSAGE_LINES_MAX;
constexpr std::uint32_t kNotPublished = 0xffffffff;

// What snapshots, commit checks and request lookups read of an item, kept in item order beside
// the item pointers, so walking every item touches no item memory.
struct ItemRef {
    std::uint8_t turn_digest[32];
    std::uint64_t ordinal;
    std::uint64_t sequence;
    std::uint64_t cost; // what a pending item holds, counted against the pending bound
    std::int64_t admitted_at;
    std::int32_t origin;
    // Its index in the last snapshot plus the state's `published_base`, kNotPublished once
    // changed; the base moves past the items dropped in front, so unchanged items keep theirs.
    std::uint32_t published;
    std::uint32_t turn; // its turn in the live grouping, PELKO_PROJECTION_NO_TURN for none
    std::uint8_t has_turn;
    std::uint8_t follows; // in the same turn as the item before it
    std::uint8_t pending;
    std::uint8_t open_tool; // an unfinished tool step outside any request
};

// One item touched by the event being applied.
struct WorkEntry {
    std::int64_t stored; // index of the item it updates, or -1 for a new one
    StoredItem* fresh;   // a new one's item, taken before the commit
    std::uint8_t id[32];
    pelko_item_body body;
    PieceList text;
    std::uint64_t added_length;
    std::uint8_t replaces;
    std::uint8_t pending;
    std::uint8_t delta;
    std::uint8_t text_incomplete;
    std::uint64_t sequence;
};

struct TurnSlot {
    std::uint8_t digest[32];
    std::uint64_t started;
    std::uint64_t ended;
    std::uint8_t has_started;
    std::uint8_t has_ended;
    std::uint8_t phase;
    std::uint8_t present;
};

// A turn of the live grouping: its items' earliest admission, the origin of its latest item
// that has one, and a member to read its id from.
struct SnapshotTurn {
    std::uint8_t digest[32];
    std::int64_t earliest;
    std::uint64_t origin_sequence;
    std::uint64_t last_ordinal; // its newest item
    std::int32_t origin;
    std::uint32_t count;
    std::uint32_t earliest_count; // its items admitted at `earliest`
};

// Items changed since the last snapshot, by ordinal; more of them send the snapshot through
// every item.
constexpr std::uint32_t kChangedMax = 128;
// The published base stays below this; past it a snapshot renumbers every item.
constexpr std::uint32_t kPublishedBaseMax = 0x40000000;

// A tool call's identity by what it is made of, so a result settling the call finds it without
// digesting the same parts again; only short parts are kept.
constexpr std::size_t kToolMemoKeyMax = 192;
constexpr std::uint32_t kToolMemoSize = 8;
struct ToolCallMemo {
    std::uint8_t id[32];
    std::uint8_t provider;
    std::uint8_t turn_present;
    std::uint8_t parent_present;
    std::uint16_t turn_length;
    std::uint16_t parent_length;
    std::uint16_t tool_length;
    std::uint8_t key[kToolMemoKeyMax]; // turn id, parent tool id, tool id
};

constexpr std::uint32_t kSlotIndexSize = 1024; // open addressing over 512 slots or turns
constexpr std::uint16_t kNoSlot = 0xffff;

// Released text buffers and strings are kept for the next ones, one list for each size (see
// spare_size), so a long conversation does not hand memory back to the caller and draw it again
// for every line.
constexpr std::size_t kSpareTextMax = 8192;
constexpr std::uint32_t kSpareSizes = 4 + 7 * 8; // 16 to 64, then eight per power of two
constexpr std::size_t kSpareTextBytesMax = 131072;
constexpr std::uint32_t kSpareItemsMax = 8;
// The largest working list kept between events, in entries.
constexpr std::uint32_t kSpareWorkMax = 64;

struct ProjectionState {
    BlockHeader header;
    // The allocator record.
    pelko_projection_config config;
    std::uint64_t used;
    std::uint64_t peak;
    std::uintptr_t start;
    std::uintptr_t end;
    pelko_allocator lender; // the item rules' view of the budget

    // The inner state.
    std::uint64_t records;
    std::uint64_t cursor;
    std::uint64_t base_cursor;
    // Each item is an allocation of its own, so dropping moves only pointers. The items live
    // from `item_first` on in both arrays, so dropping the oldest moves nothing.
    StoredItem** item_block;
    StoredItem** items; // item_block + item_first
    ItemRef* refs;      // ref_block + item_first; refs[i] describes items[i]
    std::uint32_t item_first;
    std::uint32_t item_count;
    std::uint32_t item_capacity;
    ItemRef ref_block[kItemsMax];
    std::uint64_t next_ordinal;
    // The pending items and what they hold, for the bound each commit checks.
    std::uint64_t pending_items;
    std::uint64_t pending_cost;
    StoredItem* id_index[kIdIndexSize];
    std::uint8_t* partial;
    std::size_t partial_length;
    std::size_t partial_capacity;
    std::uint64_t message_bytes;
    std::uint64_t message_lines;
    // The line arena, kept from one event to the next while it is small (see kArenaKeptMax).
    std::uint8_t* arena;
    std::size_t arena_capacity;
    std::size_t arena_used; // the bytes lines have written since it was drawn
    TurnSlot slots[PELKO_PROJECTION_TURN_SLOTS];
    std::uint16_t slot_index[kSlotIndexSize];
    pelko_target target;
    std::uint8_t begun;
    std::uint8_t provider;
    std::uint8_t provider_known;
    std::uint8_t has_message;
    std::uint8_t message[16];
    std::uint8_t session_id[PELKO_PROJECTION_SESSION_ID_MAX];
    std::uint32_t session_id_length;
    pelko_delta_identity_cache identity;
    std::uint8_t truncated;
    std::uint8_t resync;
    // The identities of the latest tool calls, for the current target.
    ToolCallMemo tool_memo[kToolMemoSize];
    std::uint32_t tool_memo_count;
    std::uint32_t tool_memo_next;

    // What the last snapshot published: its item count, the ordinal after its newest item,
    // and the items changed since (see ItemRef::published).
    std::uint64_t lifetime;
    std::uint64_t revision;
    std::uint32_t published_count;
    std::uint32_t published_base;
    std::uint64_t published_end;
    std::uint64_t changed[kChangedMax];
    std::uint32_t changed_count;
    // Set when items were dropped other than in front, or too many changed to list.
    std::uint8_t reshaped;
    std::uint8_t has_published;

    // The live grouping of the items into turns, numbered in order of first appearance, kept
    // by each commit while it can be kept cheaply and rebuilt by the next snapshot otherwise.
    std::uint8_t grouping_valid;
    // Some turn record differs from the last snapshot's.
    std::uint8_t turns_changed;
    std::uint32_t turn_count;
    SnapshotTurn turns[kItemsMax];
    std::uint16_t turn_index[kSlotIndexSize]; // open addressing by digest over `turns`

    // Memory kept between events instead of going back to the caller, counted as used: the
    // working list's block, released text buffers (what they held stays inside the state until
    // they leave it overwritten) and item blocks. Each is taken out while in use.
    WorkEntry* spare_work;
    std::uint32_t spare_work_capacity;
    std::size_t spare_text_bytes;
    // Each spare's first word links the next one of its size.
    std::uint8_t* spare_texts[kSpareSizes];
    std::uint32_t spare_item_count;
    StoredItem* spare_items[kSpareItemsMax];
    // Set while an event is applied: the strings the item rules give back then stay as spares.
    std::uint8_t recycling;

    std::uint8_t busy;
};

inline ProjectionState* inner(pelko_projection_state* state) {
    return reinterpret_cast<ProjectionState*>(state);
}

// The common checks of every entry; on success the state is busy until the entry clears it.
pelko_status projection_enter(pelko_projection_state* state, ProjectionState** out);
bool projection_touches(const ProjectionState& s, const void* p, std::size_t n);

// Budgeted memory: null when the budget or the caller refuses.
void* projection_allocate(ProjectionState& s, std::size_t size);
void projection_release(ProjectionState& s, void* memory, std::size_t size);

// Gives back memory that held only the projection's own bookkeeping (pointers, counts, piece
// lists), which needs no overwriting; text, lines and strings go through `give_back`.
inline void forget(ProjectionState& s, void* memory, std::size_t size) {
    projection_release(s, memory, size);
}

// The largest line arena kept between events, also at most a sixteenth of the budget.
constexpr std::size_t kArenaKeptMax = 1048576;
// Gives the line arena back, overwriting what lines wrote into it.
void arena_release(ProjectionState& s);

// Gives every spare back to the caller, text overwritten.
void spares_release(ProjectionState& s);
// Each kind of spare holds at most a sixty-fourth of the budget.
inline std::size_t spare_room(const ProjectionState& s) {
    return s.config.memory / 64;
}
// A buffer for `length` bytes of text, a spare when one fits; false when the budget refuses.
bool text_take(ProjectionState& s, std::size_t length, TextPiece* out);
// Keeps a released text buffer as a spare, or gives it back overwritten.
void text_recycle(ProjectionState& s, const TextPiece& piece);
// Gives memory back to the caller, overwritten.
inline void wipe_release(ProjectionState& s, void* memory, std::size_t size) {
    if (memory == nullptr)
        return;
    std::memset(memory, kReleasedFill, size);
    projection_release(s, memory, size);
}
inline void text_give_back(ProjectionState& s, const TextPiece& piece) {
    wipe_release(s, piece.data, piece.capacity);
}
// The size drawn for `length` bytes of text or of a string of the item rules.
std::size_t spare_size(std::size_t length);
// Memory of spare_size(size) bytes, a spare when there is one. Strings of the item rules and
// piece lists are drawn so, and given back with spare_return and the same size: kept as spares
// while an event is applied, else handed to the caller.
void* spare_draw(ProjectionState& s, std::size_t size);
void spare_return(ProjectionState& s, void* memory, std::size_t size);
// Gives spare strings and texts back until they hold at most `bytes`.
void spares_trim(ProjectionState& s, std::size_t bytes);
// Memory for a new item, a spare when there is one.
StoredItem* item_take(ProjectionState& s);

void pieces_release(ProjectionState& s, PieceList& list);
// As pieces_release, keeping the text buffers as spares; only for a commit, whose releases
// stand.
void pieces_recycle(ProjectionState& s, PieceList& list);
void item_release(ProjectionState& s, StoredItem& item);
// The identity index of the stored items.
StoredItem* id_find(const ProjectionState& s, const std::uint8_t id[32]);
// The place of the first item whose ordinal is at least `ordinal`, item_count when none is.
std::uint32_t ordinal_position(const ProjectionState& s, std::uint64_t ordinal);
// The place of a stored item in the item array.
inline std::uint32_t item_position(const ProjectionState& s, const StoredItem& item) {
    return ordinal_position(s, item.ordinal);
}
// Places the item arrays at `first` in their blocks.
void items_place(ProjectionState& s, std::uint32_t first);
// Describes an item at its place, as changed since any snapshot; its link to the item before
// it is left to `turn_link`.
void ref_fill(ItemRef& ref, const StoredItem& item);
// Marks for every item whether it continues the turn of the one before it.
void turn_link_all(ProjectionState& s);
// Counts a described item in, or out of, the pending totals.
inline void pending_count(ProjectionState& s, const ItemRef& ref, bool in) {
    if (!ref.pending)
        return;
    if (in) {
        s.pending_items += 1;
        s.pending_cost += ref.cost;
    } else {
        s.pending_items -= 1;
        s.pending_cost -= ref.cost;
    }
}
void id_insert(ProjectionState& s, StoredItem* item);
void id_erase(ProjectionState& s, const StoredItem* item);
// Releases an item and the memory it lives in.
void item_free(ProjectionState& s, StoredItem* item);
// As item_free, keeping its memory and text buffers as spares; only for a commit.
void item_recycle(ProjectionState& s, StoredItem* item);

// A slot for a turn digest in the persistent slot index, or kNoSlot.
std::uint16_t slot_find(const ProjectionState& s, const std::uint8_t digest[32]);
void slot_index_rebuild(ProjectionState& s);

inline std::uint32_t digest_hash(const std::uint8_t digest[32]) {
    std::uint32_t h;
    std::memcpy(&h, digest, sizeof h);
    return h;
}

inline std::uint64_t word_at(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Word by word, so no copy through the stack stalls the loads.
inline bool ids_equal(const std::uint8_t* a, const std::uint8_t* b) {
    return ((word_at(a) ^ word_at(b)) | (word_at(a + 8) ^ word_at(b + 8)) |
            (word_at(a + 16) ^ word_at(b + 16)) | (word_at(a + 24) ^ word_at(b + 24))) == 0;
}

constexpr bool phase_active(std::uint8_t phase) {
    return phase == PELKO_PHASE_WORKING || phase == PELKO_PHASE_WAITING ||
           phase == PELKO_PHASE_STOPPING || phase == PELKO_PHASE_UNCERTAIN;
}

// A turn's state as one line reports it, collected for the turn table.
struct TurnReport {
    std::uint8_t digest[32];
    std::uint8_t has_time;
    std::uint64_t time;
    std::uint8_t phase;
};

// The items touched by one event, and the budget they drew; released in every case.
struct WorkList {
    WorkEntry* entries = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    bool drawn = false; // the entries were drawn for this event, not the kept spare
};

// The item store's operations for one event; each answers a status (0, 6, or a merge's).
pelko_status projection_upsert(ProjectionState& s, WorkList& work, const std::uint8_t id[32],
                               const pelko_normalized_event& event, std::uint64_t sequence);
// Remembers `id` as the identity of the tool call `event` describes, when it is one.
void projection_remember_call(ProjectionState& s, const pelko_normalized_event& event,
                              const std::uint8_t id[32]);
pelko_status projection_settle_tool_call(ProjectionState& s, WorkList& work,
                                         const pelko_normalized_event& result,
                                         const std::uint8_t message[16], std::uint64_t position,
                                         std::uint64_t sequence);
pelko_status projection_close_turn_tools(ProjectionState& s, WorkList& work,
                                         const pelko_normalized_event& record,
                                         std::uint64_t sequence);
// The identifier of the pending item a cancellation or control settles; false when none.
bool projection_pending_request(const ProjectionState& s, const WorkList& work,
                                const pelko_event_text& request_id, std::uint8_t id[32]);
pelko_status projection_check_commit(ProjectionState& s, WorkList& work);
// Writes the working list into the items, trims and drops; true when anything was cut.
bool projection_commit(ProjectionState& s, WorkList& work);
// Keeps the live grouping and the changed list for the item at `position` just written:
// `before` is what described it until now, null for a new item.
void projection_track(ProjectionState& s, std::uint32_t position, const ItemRef* before);
// Takes the item at `position`, dropped in front, out of the live grouping.
void grouping_drop_front(ProjectionState& s, std::uint32_t position);
// Groups every item into turns anew.
void grouping_rebuild(ProjectionState& s);
// Forgets what the last snapshot published and the live grouping, for a state whose items were
// replaced.
void projection_unpublish(ProjectionState& s);
void projection_update_turns(ProjectionState& s, const TurnReport* reports, std::size_t count);
// Releases the working list; its block stays for the next event unless the event was refused
// after drawing it.
void projection_drop_working(ProjectionState& s, WorkList& work, bool accepted);

} // namespace pelko::native
